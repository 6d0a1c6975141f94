#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <set>
#include <thread>

#include "QuorlMCP/Vault/VaultBrokerClient.hpp"
#include "QuorlMCP/Vault/VaultSecretResolver.hpp"
#include "VarnoTestSupport/FakeVaultBroker.hpp"
#include "VarnoTestSupport/ScopedEnvironment.hpp"
#include "VarnoTestSupport/TemporaryHomeTest.hpp"

namespace varno {
namespace {

using testing::FakeVaultBroker;
using testing::ScopedEnv;

// A listening socket that nobody serves.
UniqueFd listenWithoutServing(const std::filesystem::path& path, int backlog) {
  UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, path.c_str());
  EXPECT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  EXPECT_EQ(::listen(listener.get(), backlog), 0);
  return listener;
}

// Replies by NAME, as the desktop application's broker would.
std::optional<std::string> brokerReply(const AnyCodable& request) {
  const std::string name = request.value("name", "");
  if (name == "OK") return R"({"status":"ok","value":"s3cret"})";
  if (name == "EMPTY") return R"({"status":"ok","value":""})";
  if (name == "ABSENT") return R"({"status":"absent"})";
  if (name == "DENIED") return R"({"status":"denied","reason":"user declined"})";
  if (name == "ERROR") return R"({"status":"error","reason":"keychain"})";
  if (name == "NOT_JSON") return "ok";
  if (name == "NOT_OBJECT") return R"(["ok"])";
  if (name == "NO_VALUE") return R"({"status":"ok"})";
  if (name == "NUMBER") return R"({"status":"ok","value":7})";
  if (name == "CLOSE") return "";
  return std::nullopt;  // never answers
}

class VaultBrokerClientTest : public testing::SeparateAgentHomeTest {
 protected:
  std::optional<std::string> ask(const std::string& name, double timeout = 120) {
    return VaultBrokerClient::resolve(name, {.server = "srv"}, timeout);
  }
};

TEST_F(VaultBrokerClientTest, TheSocketPathFollowsAgentHome) {
  EXPECT_EQ(VaultBrokerClient::socketPath(), agentHome_ / "vault-broker.sock");
  {
    ScopedEnv empty("AGENT_HOME", "");
    EXPECT_EQ(VaultBrokerClient::socketPath(), home_ / ".agent" / "vault-broker.sock");
  }
  {
    ScopedEnv blanks("AGENT_HOME", "  ");
    EXPECT_EQ(VaultBrokerClient::socketPath().string(), "  /vault-broker.sock");
  }
  ScopedEnv unset("AGENT_HOME", std::nullopt);
  EXPECT_EQ(VaultBrokerClient::socketPath(), home_ / ".agent" / "vault-broker.sock");
}

TEST_F(VaultBrokerClientTest, OnlyAnOkAnswerWithATextValueGivesASecret) {
  FakeVaultBroker broker(VaultBrokerClient::socketPath(), brokerReply);
  EXPECT_EQ(ask("OK"), "s3cret");
  EXPECT_EQ(ask("EMPTY"), "");
  for (const char* name :
       {"ABSENT", "DENIED", "ERROR", "NOT_JSON", "NOT_OBJECT", "NO_VALUE", "NUMBER", "CLOSE"}) {
    EXPECT_EQ(ask(name), std::nullopt) << name;
  }
}

TEST_F(VaultBrokerClientTest, TheRequestCarriesOnlyTheContextThatIsGiven) {
  FakeVaultBroker broker(VaultBrokerClient::socketPath(), brokerReply);
  VaultBrokerClient::resolve("OK", {.server = "srv", .command = "echo hi", .cwd = "/tmp"}, 120);
  VaultBrokerClient::resolve("OK", {.server = "", .command = "", .destination = ""}, 120);
  VaultBrokerClient::resolve(
      "OK", {.server = "srv", .destination = "https://notes.example:443", .digest = "ab12"}, 120);
  const std::vector<AnyCodable> requests = broker.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0], AnyCodable({{"op", "resolve"},
                                     {"name", "OK"},
                                     {"server", "srv"},
                                     {"command", "echo hi"},
                                     {"cwd", "/tmp"}}));
  EXPECT_EQ(requests[1], AnyCodable({{"op", "resolve"}, {"name", "OK"}}));
  EXPECT_EQ(requests[2], AnyCodable({{"op", "resolve"},
                                     {"name", "OK"},
                                     {"server", "srv"},
                                     {"destination", "https://notes.example:443"},
                                     {"digest", "ab12"}}));
}

TEST_F(VaultBrokerClientTest, WithoutABrokerEveryReferenceStaysAtOnce) {
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(VaultSecretResolver::resolve("${vault:A}/${vault:B}", std::optional<std::string>()),
            "${vault:A}/${vault:B}");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

TEST_F(VaultBrokerClientTest, ABrokerThatNeverAnswersTimesOutAndUnderOneSecondMeansOne) {
  FakeVaultBroker broker(VaultBrokerClient::socketPath(), brokerReply);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(ask("SILENT", 0.2), std::nullopt);
  const auto waited = std::chrono::steady_clock::now() - started;
  EXPECT_GE(waited, std::chrono::milliseconds(900));
  EXPECT_LT(waited, std::chrono::seconds(30));
  EXPECT_EQ(ask("SILENT", 0), std::nullopt);  // zero would otherwise mean "wait forever"
}

TEST_F(VaultBrokerClientTest, ConnectingToABrokerThatNeverAcceptsIsBoundedToo) {
  const std::filesystem::path path = VaultBrokerClient::socketPath();
  UniqueFd listener = listenWithoutServing(path, 0);
  // Fill the listen queue, so a further connect would wait for room without a bound.
  std::vector<UniqueFd> queued;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, path.c_str());
  while (queued.size() < 64) {
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) break;
    queued.push_back(std::move(fd));
  }
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(ask("OK", 1), std::nullopt);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
}

TEST_F(VaultBrokerClientTest, ABrokerThatHangsUpNeverRaisesSigpipe) {
  const std::filesystem::path path = VaultBrokerClient::socketPath();
  UniqueFd listener = listenWithoutServing(path, 16);
  std::atomic<bool> done = false;
  std::thread hangUp([&] {
    while (!done) {
      UniqueFd connection(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    }
  });
  // With the default disposition a raised SIGPIPE would end the test program.
  struct sigaction previous {};
  struct sigaction defaults {};
  defaults.sa_handler = SIG_DFL;
  ::sigaction(SIGPIPE, &defaults, &previous);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(ask(std::string(100000, 'n')), std::nullopt);
  ::sigaction(SIGPIPE, &previous, nullptr);
  done = true;
  ask("wake the acceptor");
  hangUp.join();
}

TEST_F(VaultBrokerClientTest, APathOverTheSocketLimitIsNeverTried) {
  // 104 bytes can still be bound (the address holds 107), but the client stops at 103.
  std::filesystem::path folder = root_;
  const std::size_t fixed = std::string("/vault-broker.sock").size();
  folder /= std::string(104 - fixed - folder.string().size() - 1, 'd');
  std::filesystem::create_directories(folder);
  ScopedEnv agentHome("AGENT_HOME", folder.string());
  ASSERT_EQ(VaultBrokerClient::socketPath().string().size(), 104u);
  FakeVaultBroker broker(VaultBrokerClient::socketPath(), brokerReply);
  EXPECT_EQ(ask("OK"), std::nullopt);
  EXPECT_EQ(broker.connections(), 0);
}

TEST_F(VaultBrokerClientTest, EveryReferenceCostsOneConnection) {
  FakeVaultBroker broker(VaultBrokerClient::socketPath(), brokerReply);
  EXPECT_EQ(VaultSecretResolver::resolve("${vault:OK}:${vault:DENIED}:${vault:OK}",
                                         std::optional<std::string>("srv")),
            "s3cret:${vault:DENIED}:s3cret");
  const std::vector<AnyCodable> requests = broker.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[1]["server"], "srv");
}

TEST_F(VaultBrokerClientTest, InjectionCollectsSecretsAndEveryUnresolvedOccurrence) {
  FakeVaultBroker broker(VaultBrokerClient::socketPath(), brokerReply);
  std::set<std::string> secrets;
  std::vector<std::string> unresolved;
  const std::string command = "curl -H ${vault:OK} ${vault:DENIED}${vault:EMPTY} ${vault:DENIED}";
  EXPECT_EQ(VaultSecretResolver::resolveForInjection(command, command, "/work", "vault_inject",
                                                     secrets, unresolved),
            "curl -H s3cret ${vault:DENIED} ${vault:DENIED}");
  EXPECT_EQ(secrets, std::set<std::string>({"s3cret"}));  // the empty value is not kept
  EXPECT_EQ(unresolved, std::vector<std::string>({"DENIED", "DENIED"}));
  EXPECT_EQ(broker.requests()[0]["command"], command);
  EXPECT_EQ(broker.requests()[0]["cwd"], "/work");
  EXPECT_EQ(broker.requests()[0]["server"], "vault_inject");
}

}  // namespace
}  // namespace varno
