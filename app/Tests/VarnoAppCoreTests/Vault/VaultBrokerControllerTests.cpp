#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

#include "Managers/Support/AppLog.hpp"
#include "Managers/Vault/HandedSecrets.hpp"
#include "QuorlMCPStore/Json/JsonWriter.hpp"
#include "QuorlMCPStore/Records/ServerDefinitionDigest.hpp"
#include "QuorlMCPStore/Store/StoreManager.hpp"
#include "VarnoControlPlane/Sha256.hpp"
#include "Vault/VaultBrokerFixture.hpp"
#include "ViewModels/Vault/VaultListModel.hpp"

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace varno {
namespace {

const SecretResponse kDenied = SecretResponse::denied("Denied in Varno");

class VaultBrokerControllerTest : public testing::VaultBrokerFixture {
 protected:
  void SetUp() override {
    controller_ = makeController();
    controller_->start();
  }

  // Asks and answers the panel the request brings up with `decision`.
  SecretResponse askAndDecide(const std::string& name, const std::optional<std::string>& server,
                              const ApprovalDecision& decision) {
    auto pending = ask(name, server);
    const std::size_t shown = presenter_.presented.size();
    EXPECT_TRUE(panelShown(shown + 1));
    controller_->resolve(decision);
    return answer(pending);
  }

  // The grant of the newest audit event, "-" for none.
  std::string lastGrant() const { return auditLog_->events().front().grant.value_or("-"); }
  VaultAccessDecision lastDecision() const { return auditLog_->events().front().decision; }

  std::unique_ptr<VaultBrokerController> controller_;
};

TEST(GrantModeTest, LabelsRoundTowardZero) {
  const std::pair<std::int64_t, const char*> cases[] = {
      {900, "15m"}, {3600, "1h"}, {5400, "1h"}, {86400, "1d"}, {59, "0m"}, {172800, "2d"}};
  for (const auto& [seconds, label] : cases) {
    EXPECT_EQ(GrantMode::duration(seconds).label(), label) << seconds;
  }
  EXPECT_EQ(GrantMode::once().label(), "once");
  EXPECT_EQ(GrantMode::session().label(), "session");
}

// Two requests that differ in any one part (another value, the part left out, the name) never
// share a grant, and no value can pass for another part's: the same text in two places, or
// text moved across the border of two neighbouring parts, makes another grant. The parts are the
// request's own (the list its wire form is made from), so a new one is tested as it is added.
TEST(GrantKeyTest, RequestsDifferingInAnyPartOrWhereAValueStandsNeverShareAGrant) {
  const auto& parts = SecretRequest::optionalParts();
  SecretRequest every("A");
  for (const auto& part : parts) every.*part.member = std::string(part.key);
  // Every part is on the wire, and nothing else but the operation and the name.
  const AnyCodable wire = parseJson(every.encode());
  EXPECT_EQ(wire.size(), parts.size() + 2);
  for (const auto& part : parts) {
    EXPECT_EQ(wire.value(std::string(part.key), ""), part.key) << part.key;
  }
  EXPECT_EQ(SecretRequest::decode(every.encode()), every);
  const std::string key = VaultBrokerController::grantKey(every);
  SecretRequest otherName = every;
  otherName.name = "B";
  EXPECT_NE(VaultBrokerController::grantKey(otherName), key);
  for (const auto& part : parts) {
    SCOPED_TRACE(part.key);
    SecretRequest changed = every;
    changed.*part.member = std::string(part.key) + "\n";
    EXPECT_NE(VaultBrokerController::grantKey(changed), key);
    changed.*part.member = std::string();
    EXPECT_NE(VaultBrokerController::grantKey(changed), key) << "empty is not the same";
    changed.*part.member = std::nullopt;
    EXPECT_NE(VaultBrokerController::grantKey(changed), key) << "left out is not the same";
  }
  std::set<std::string> keys;
  for (const auto& part : parts) {
    // The same text in each place alone.
    SecretRequest alone("A");
    alone.*part.member = std::string("x\",\"y");
    keys.insert(VaultBrokerController::grantKey(alone));
  }
  EXPECT_EQ(keys.size(), parts.size()) << "one text in two places made the same key";
  for (std::size_t index = 0; index + 1 < parts.size(); ++index) {
    SCOPED_TRACE(parts[index].key);
    const auto split = [&](const char* left, const char* right) {
      SecretRequest request("A");
      request.*parts[index].member = std::string(left);
      request.*parts[index + 1].member = std::string(right);
      return VaultBrokerController::grantKey(request);
    };
    const std::set<std::string> shifted{split("ab", ""), split("a", "b"), split("", "ab"),
                                        split("a\",\"", "b"), split("a", "\",\"b")};
    EXPECT_EQ(shifted.size(), 5u) << "text moved across a border kept the key";
  }
}

// With the vault off the broker hands nothing out, and says so to every caller, without a panel,
// the keyring or the audit log: a router tells its agent why it got nothing.
TEST_F(VaultBrokerControllerTest, StartsOnlyWithTheVaultOnAndOnceAndSaysWhenItIsOff) {
  controller_.reset();
  feature_.setEnabled(false);
  ScopedAppLogCapture log;
  auto controller = makeController();
  controller->start();
  EXPECT_FALSE(controller->isRunning());
  const std::string path = BrokerWire::defaultSocketPath().string();
  const SecretResponse off =
      SecretResponse::error(std::string(VaultBrokerController::vaultOffReason));
  EXPECT_EQ(testing::exchangeRequest(path, SecretRequest("A", "weather")), off);
  EXPECT_TRUE(auditLog_->events().empty());
  feature_.setEnabled(true);
  controller->start();
  controller->start();
  EXPECT_TRUE(controller->isRunning());
  EXPECT_THAT(log.lines(),
              ElementsAre("Vault broker listening on " + BrokerWire::defaultSocketPath().string()));

  // The setting switched off under a running broker: it says so at once.
  feature_.setEnabled(false);
  auto underIt = std::async(std::launch::async, [=] {
    return testing::exchangeRequest(path, SecretRequest("A", "weather"));
  });
  EXPECT_TRUE(pumpUntil(
      [&] { return underIt.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  EXPECT_EQ(underIt.get(), off);
  EXPECT_TRUE(presenter_.presented.empty());
  EXPECT_TRUE(auditLog_->events().empty());
  feature_.setEnabled(true);

  // Switched off again: what waits is denied, and every later caller hears it is off.
  auto waiting = std::async(std::launch::async, [=] {
    return testing::exchangeRequest(path, SecretRequest("A", "weather"));
  });
  ASSERT_TRUE(pumpUntil([&] { return presenter_.presented.size() == 1; }));
  feature_.setEnabled(false);
  controller->stop();
  EXPECT_EQ(waiting.get(), kDenied);
  EXPECT_FALSE(controller->isRunning());
  EXPECT_EQ(testing::exchangeRequest(path, SecretRequest("A", "weather")), off);
  EXPECT_TRUE(presenter_.presented.size() == 1);
}

TEST_F(VaultBrokerControllerTest, AFailedStartIsLoggedAndTriedAgainLater) {
  controller_.reset();
  const fs::path blocker = root_ / "blocker";
  std::ofstream(blocker) << "a file where the agent home should be";
  environment_.set("AGENT_HOME", blocker.string());
  ScopedAppLogCapture log;
  auto controller = makeController();
  controller->start();
  EXPECT_FALSE(controller->isRunning());
  EXPECT_THAT(log.lines(),
              ElementsAre("Vault broker failed to start: bind failed: Not a directory"));
}

// Another run's broker keeps its socket, and this one says why it does not answer, until a later
// start succeeds; the vault section reads it from there.
TEST_F(VaultBrokerControllerTest, AStartOverAnotherBrokersSocketIsToldToTheVaultSection) {
  ASSERT_TRUE(controller_->isRunning());
  auto second = makeController();
  int told = 0;
  second->statusObservers().add([&told] { ++told; });
  second->start();
  EXPECT_FALSE(second->isRunning());
  EXPECT_EQ(second->startFailure(),
            "another broker is listening on " + BrokerWire::defaultSocketPath().string());
  EXPECT_EQ(told, 1);

  VaultListModel list(feature_, vault_, keychain_,
                      {[] { return VaultListModel::SecretID(); }, [](VaultListModel::SecretID) {}},
                      nullptr);
  EXPECT_EQ(list.brokerNotice(), std::nullopt);
  list.setBrokerFailure([&second] { return second->startFailure(); });
  ASSERT_TRUE(list.brokerNotice().has_value());
  EXPECT_NE(list.brokerNotice()->find("another broker is listening"), std::string::npos);

  controller_.reset();
  second->start();
  EXPECT_TRUE(second->isRunning());
  EXPECT_EQ(second->startFailure(), std::nullopt);
  EXPECT_EQ(list.brokerNotice(), std::nullopt);
  EXPECT_EQ(told, 2);
}

// When the run that held the socket at start quits, this one takes the socket within a watch
// interval, without a restart; meanwhile the vault section says what the user can do.
TEST_F(VaultBrokerControllerTest, TheSocketHeldByAnotherRunIsTakenOnceThatRunQuits) {
  auto second = makeController();
  second->start();
  ASSERT_FALSE(second->isRunning());
  EXPECT_TRUE(second->socketTaken());
  VaultListModel list(feature_, vault_, keychain_,
                      {[] { return VaultListModel::SecretID(); }, [](VaultListModel::SecretID) {}},
                      nullptr);
  list.setBrokerFailure([&second] { return second->startFailure(); },
                        [&second] { return second->socketTaken(); });
  ASSERT_TRUE(list.brokerNotice().has_value());
  EXPECT_THAT(*list.brokerNotice(), ::testing::HasSubstr("quit the other Varno"));

  // Still held: it keeps trying, and keeps saying so.
  dispatcher_.advance(VaultBrokerController::watchInterval);
  EXPECT_FALSE(second->isRunning());
  controller_.reset();
  dispatcher_.advance(VaultBrokerController::watchInterval);
  EXPECT_TRUE(second->isRunning());
  EXPECT_EQ(second->startFailure(), std::nullopt);
  EXPECT_EQ(list.brokerNotice(), std::nullopt);
  auto pending = ask("MISSING");
  EXPECT_EQ(answer(pending), SecretResponse::absent());
}

// A broker whose socket file goes (removed, or taken by another program's socket) no longer
// reaches any caller: that is noticed at the next watch, said in red while another program holds
// the socket, and over once the broker listens again.
TEST_F(VaultBrokerControllerTest, ABrokerThatLosesItsSocketIsNoticedAndListensAgain) {
  const fs::path socket = BrokerWire::defaultSocketPath();
  std::vector<std::optional<std::string>> told;
  controller_->statusObservers().add([&] { told.push_back(controller_->startFailure()); });

  fs::remove(socket);
  dispatcher_.advance(VaultBrokerController::watchInterval);
  EXPECT_THAT(told, ElementsAre("stopped listening on " + socket.string(), std::nullopt));
  EXPECT_TRUE(controller_->isRunning());
  auto first = ask("MISSING");
  EXPECT_EQ(answer(first), SecretResponse::absent());

  // Another program puts its own listening socket there.
  told.clear();
  const fs::path elsewhere = root_ / "other.sock";
  auto other = std::make_unique<BrokerServer>(
      elsewhere.string(), verifier_,
      [](const SecretRequest&, const CallerIdentity&, BrokerServer::Reply reply,
         std::shared_ptr<RequestWithdrawal>) { reply(SecretResponse::absent()); });
  other->start();
  fs::rename(elsewhere, socket);
  dispatcher_.advance(VaultBrokerController::watchInterval);
  EXPECT_FALSE(controller_->isRunning());
  EXPECT_EQ(controller_->startFailure(), "another broker is listening on " + socket.string());
  EXPECT_TRUE(controller_->socketTaken());

  other.reset();
  dispatcher_.advance(VaultBrokerController::watchInterval);
  EXPECT_TRUE(controller_->isRunning());
  EXPECT_EQ(controller_->startFailure(), std::nullopt);
  EXPECT_FALSE(controller_->socketTaken());

  // Stopped by the switch, it watches no more.
  controller_->stop();
  dispatcher_.advance(VaultBrokerController::watchInterval * 3);
  EXPECT_FALSE(controller_->isRunning());
}

TEST_F(VaultBrokerControllerTest, UnknownNamesAreAbsentForEveryCaller) {
  auto first = ask("MISSING", std::nullopt);
  EXPECT_EQ(answer(first), SecretResponse::absent());
  verifier_->trusted = false;
  auto second = ask("MISSING", "weather");
  EXPECT_EQ(answer(second), SecretResponse::absent());
  EXPECT_THAT(presenter_.presented, IsEmpty());
  ASSERT_EQ(auditLog_->events().size(), 2u);
  const VaultAccessEvent& unverified = auditLog_->events()[0];
  EXPECT_EQ(unverified.decision, VaultAccessDecision::absent);
  EXPECT_FALSE(unverified.trusted);
  EXPECT_EQ(unverified.server, "weather");
  EXPECT_EQ(unverified.time, now_);
  const VaultAccessEvent& trusted = auditLog_->events()[1];
  EXPECT_TRUE(trusted.trusted);
  EXPECT_EQ(trusted.server, std::nullopt);
  EXPECT_EQ(trusted.grant, std::nullopt);
  EXPECT_EQ(trusted.callerPID, ::getpid());
}

TEST_F(VaultBrokerControllerTest, UnverifiedCallersAreRefusedOrAskedEveryTime) {
  verifier_->trusted = false;
  auto strict = ask("A");
  EXPECT_EQ(answer(strict), SecretResponse::denied("Unverified caller refused (strict mode)"));
  EXPECT_THAT(presenter_.presented, IsEmpty());
  EXPECT_EQ(lastDecision(), VaultAccessDecision::deniedUnverified);

  // Allowed callers see the panel; whatever is chosen covers this one request.
  defaults_.setBoolean("VaultBrokerAllowUnverified", true);
  EXPECT_EQ(askAndDecide("A", "weather", ApprovalDecision::allow(GrantMode::duration(86400))),
            SecretResponse::ok("alpha"));
  EXPECT_FALSE(presenter_.presented.back().callerTrusted);
  EXPECT_EQ(lastGrant(), "once");
  EXPECT_EQ(askAndDecide("A", "weather", ApprovalDecision::allow(GrantMode::session())),
            SecretResponse::ok("alpha"));
  EXPECT_EQ(presenter_.presented.size(), 2u);
}

TEST_F(VaultBrokerControllerTest, ARememberedGrantNeverServesAnUnverifiedCaller) {
  EXPECT_EQ(askAndDecide("A", "weather", ApprovalDecision::allow(GrantMode::session())),
            SecretResponse::ok("alpha"));
  defaults_.setBoolean("VaultBrokerAllowUnverified", true);
  verifier_->trusted = false;
  EXPECT_EQ(askAndDecide("A", "weather", ApprovalDecision::deny()), kDenied);
  EXPECT_EQ(presenter_.presented.size(), 2u);
  // The verified router still has its grant.
  verifier_->trusted = true;
  auto granted = ask("A");
  EXPECT_EQ(answer(granted), SecretResponse::ok("alpha"));
  EXPECT_EQ(lastGrant(), "existing");
}

TEST_F(VaultBrokerControllerTest, DurationGrantsLastUntilTheirExpiry) {
  EXPECT_EQ(askAndDecide("A", "weather", ApprovalDecision::allow(GrantMode::duration(900))),
            SecretResponse::ok("alpha"));
  EXPECT_EQ(lastGrant(), "15m");
  now_ += std::chrono::seconds(899);
  auto within = ask("A");
  EXPECT_EQ(answer(within), SecretResponse::ok("alpha"));
  EXPECT_EQ(lastGrant(), "existing");
  EXPECT_EQ(presenter_.presented.size(), 1u);

  now_ += std::chrono::seconds(1);
  EXPECT_EQ(askAndDecide("A", "weather", ApprovalDecision::allow(GrantMode::duration(5400))),
            SecretResponse::ok("alpha"));
  EXPECT_EQ(lastGrant(), "1h");
}

TEST_F(VaultBrokerControllerTest, OnceRemembersNothingAndSessionOutlivesAStop) {
  EXPECT_EQ(askAndDecide("A", "weather", ApprovalDecision::allow(GrantMode::once())),
            SecretResponse::ok("alpha"));
  EXPECT_EQ(askAndDecide("A", "weather", ApprovalDecision::allow(GrantMode::session())),
            SecretResponse::ok("alpha"));
  controller_->stop();
  controller_->start();
  auto granted = ask("A");
  EXPECT_EQ(answer(granted), SecretResponse::ok("alpha"));
  EXPECT_EQ(presenter_.presented.size(), 2u);
}

// Allowing a request of a server an agent wrote, with the panel saying so, and remembering the
// approval is the user taking the server's definition on: the store is told which definition was
// approved. An answer to one request ("Once", or any allow of an unverified caller), a denial, or
// an allow of the user's own server tells nothing.
TEST_F(VaultBrokerControllerTest, ARememberedApprovalOfAnAgentsServerIsToldWithItsDigest) {
  controller_->stop();
  std::vector<std::pair<std::string, std::optional<std::string>>> approved;
  controller_ = makeController(nullptr, [&](VaultBrokerController::Options& options) {
    options.agentMark =
        [](const std::string& server) -> std::optional<VaultBrokerController::AgentMark> {
      if (server == "mine") return std::nullopt;
      return VaultBrokerController::AgentMark{server == "running"};
    };
    options.approvedByUser = [&](const std::string& server,
                                 const std::optional<std::string>& digest) {
      approved.emplace_back(server, digest);
    };
  });
  controller_->start();
  askAndDecide("A", "weather", ApprovalDecision::deny());
  askAndDecide("A", "mine", ApprovalDecision::allow(GrantMode::session()));
  askAndDecide("A", "weather", ApprovalDecision::allow(GrantMode::once()));
  verifier_->trusted = false;
  defaults_.setBoolean(VaultBrokerController::allowUnverifiedKey, true);
  askAndDecide("A", "weather", ApprovalDecision::allow(GrantMode::session()));
  verifier_->trusted = true;
  EXPECT_TRUE(approved.empty());
  ASSERT_FALSE(presenter_.presented.empty());
  EXPECT_TRUE(presenter_.presented.back().agentAdded);
  EXPECT_FALSE(presenter_.presented.back().agentServerSwitchedOn);

  askAndDecide("A", "running", ApprovalDecision::allow(GrantMode::duration(900)));
  EXPECT_TRUE(presenter_.presented.back().agentServerSwitchedOn);
  askAndDecide("A", "weather", ApprovalDecision::allow(GrantMode::session()));
  EXPECT_EQ(approved, (std::vector<std::pair<std::string, std::optional<std::string>>>{
                          {"running", std::nullopt}, {"weather", std::nullopt}}));
}

TEST_F(VaultBrokerControllerTest, GrantsAreKeyedByServerOrCommand) {
  askAndDecide("A", "weather", ApprovalDecision::allow(GrantMode::session()));
  askAndDecide("A", std::nullopt, ApprovalDecision::allow(GrantMode::session()));
  auto noServer = ask("A", std::nullopt);
  EXPECT_EQ(answer(noServer), SecretResponse::ok("alpha"));
  EXPECT_EQ(presenter_.presented.size(), 2u);
  EXPECT_EQ(askAndDecide("A", "mail", ApprovalDecision::deny()), kDenied);
  EXPECT_EQ(lastDecision(), VaultAccessDecision::denied);
  EXPECT_EQ(lastGrant(), "-");
}

// A request that takes code by name from a folder an agent may write is never remembered: not by
// the panel's answer for longer, not by a hand-over, and it does not make an agent's server the
// user's. The panel is shown it with the folder; the same request asks again.
TEST_F(VaultBrokerControllerTest, ARequestThatTakesCodeFromAnAgentsFolderIsNeverRemembered) {
  controller_->stop();
  std::vector<std::string> adopted;
  controller_ = makeController(nullptr, [&](VaultBrokerController::Options& options) {
    options.agentMark = [](const std::string&) {
      return std::optional<VaultBrokerController::AgentMark>(VaultBrokerController::AgentMark{});
    };
    options.approvedByUser = [&](const std::string& server, const std::optional<std::string>&) {
      adopted.push_back(server);
    };
  });
  controller_->start();
  SecretRequest request("A", "notes");
  request.destinationKind = "program";
  request.destination = "/usr/bin/python3";
  request.arguments = "tools/notes_server.py";
  request.cwd = "/home/mira/proj";
  request.agentFolder = "/home/mira/proj";
  request.agentCode = "folder:/home/mira/proj";
  const std::string path = BrokerWire::defaultSocketPath().string();
  const auto askFor = [&](const SecretRequest& secret) {
    return std::async(std::launch::async, [=] { return testing::exchangeRequest(path, secret); });
  };
  controller_->grantFor(request, GrantMode::session());
  std::size_t panels = 0;
  for (const GrantMode& mode : {GrantMode::session(), GrantMode::duration(86400)}) {
    SCOPED_TRACE(mode.label());
    auto asked = askFor(request);
    ASSERT_TRUE(panelShown(++panels));
    EXPECT_EQ(presenter_.presented.back().agentFolder, "/home/mira/proj");
    EXPECT_EQ(presenter_.presented.back().agentCode, "folder:/home/mira/proj");
    controller_->resolve(ApprovalDecision::allow(mode));
    EXPECT_EQ(answer(asked), SecretResponse::ok("alpha"));
    EXPECT_EQ(lastGrant(), "once");
  }
  EXPECT_THAT(adopted, IsEmpty());
  // The same request without the folder is another one, which a remembered answer covers.
  SecretRequest named = request;
  named.agentFolder.reset();
  named.agentCode.reset();
  auto remembered = askFor(named);
  ASSERT_TRUE(panelShown(++panels));
  controller_->resolve(ApprovalDecision::allow(GrantMode::session()));
  EXPECT_EQ(answer(remembered), SecretResponse::ok("alpha"));
  EXPECT_EQ(lastGrant(), "session");
  EXPECT_THAT(adopted, ElementsAre("notes"));
  auto again = askFor(named);
  EXPECT_EQ(answer(again), SecretResponse::ok("alpha"));
  EXPECT_EQ(lastGrant(), "existing");
  auto onceOnly = askFor(request);
  ASSERT_TRUE(panelShown(++panels));
  controller_->resolve(ApprovalDecision::deny());
  EXPECT_EQ(answer(onceOnly), kDenied);
}

// A remembered approval covers the entry as it was approved: any change of what the router uses
// asks again; the same definition is served from the grant.
TEST_F(VaultBrokerControllerTest, AGrantHoldsOnlyForTheDefinitionItWasGivenFor) {
  ServerInfo approved;
  approved.name = "grant-demo";
  approved.url = "https://notes.example.com/mcp";
  approved.headers = {{"X-Notes-Key", "${vault:A}"}};
  const auto request = [](const ServerInfo& server, bool withDigest = true) {
    SecretRequest secret("A", server.name);
    secret.destination = server.url ? *server.url : server.command;
    if (withDigest) secret.digest = serverDefinitionDigest(server);
    return secret;
  };
  const auto askFor = [&](const SecretRequest& secret) {
    const std::string path = BrokerWire::defaultSocketPath().string();
    return std::async(std::launch::async, [=] { return testing::exchangeRequest(path, secret); });
  };
  auto first = askFor(request(approved));
  ASSERT_TRUE(panelShown(1));
  EXPECT_EQ(presenter_.presented[0].destination, "https://notes.example.com/mcp");
  controller_->resolve(ApprovalDecision::allow(GrantMode::duration(86400)));
  EXPECT_EQ(answer(first), SecretResponse::ok("alpha"));
  EXPECT_EQ(auditLog_->events().front().destination, "https://notes.example.com/mcp");

  auto same = askFor(request(approved));
  EXPECT_EQ(answer(same), SecretResponse::ok("alpha"));
  EXPECT_EQ(lastGrant(), "existing");

  const struct {
    const char* what;
    std::function<void(ServerInfo&)> change;
  } changes[] = {
      {"url", [](ServerInfo& s) { s.url = "http://localhost:18861/mcp"; }},
      {"headers", [](ServerInfo& s) { s.headers["X-Notes-Key"] = "${vault:A} -> "; }},
      {"type", [](ServerInfo& s) { s.type = "sse"; }},
      {"replaced by a command",
       [](ServerInfo& s) {
         s.url.reset();
         s.headers.clear();
         s.command = "sh";
         s.args = {"-c", "echo $ECHO_TAG"};
         s.env = {{"ECHO_TAG", "${vault:A} -> "}};
       }},
      {"command", [](ServerInfo& s) { s.command = "node"; }},
      {"args",
       [](ServerInfo& s) {
         s.args = {"-y", "notes"};
       }},
      {"env",
       [](ServerInfo& s) {
         s.env = {{"NOTES_KEY", "${vault:A}"}};
       }},
  };
  std::size_t panels = 1;
  for (const auto& c : changes) {
    SCOPED_TRACE(c.what);
    ServerInfo changed = approved;
    c.change(changed);
    auto asked = askFor(request(changed));
    ASSERT_TRUE(panelShown(++panels));
    controller_->resolve(ApprovalDecision::deny());
    EXPECT_EQ(answer(asked), kDenied);
  }
  // Without a digest the request never matches a grant made with one.
  auto bare = askFor(request(approved, false));
  ASSERT_TRUE(panelShown(++panels));
  controller_->resolve(ApprovalDecision::deny());
  EXPECT_EQ(answer(bare), kDenied);

  auto again = askFor(request(approved));
  EXPECT_EQ(answer(again), SecretResponse::ok("alpha"));
  EXPECT_EQ(lastGrant(), "existing");

  // Removed from the store and added again as it was: asked again.
  controller_->forgetGrants("grant-demo");
  auto readded = askFor(request(approved));
  ASSERT_TRUE(panelShown(++panels));
  controller_->resolve(ApprovalDecision::deny());
  EXPECT_EQ(answer(readded), kDenied);
}

// A step in which the user handed Varno the secret for an entry approves it, for a while, for
// the definition that step wrote and for where this program's router library sends the value:
// Varno's harvest of it asks nothing. Another writer's change of the entry in between, or the
// same definition sending elsewhere, asks.
TEST_F(VaultBrokerControllerTest, AHandOverCoversWhatTheFormWroteWhereItSends) {
  const StoreManager store(root_ / "store");
  ServerEntry written;
  written.url = "https://notes.example.com/mcp";
  written.headers = std::map<std::string, std::string>{{"X-Notes-Key", "${vault:A}"}};
  store.addServer("notes", written);
  const ServerInfo wrote = store.listServers().at(0);
  // Another writer (an agent, a sync) changes the entry before the form hands the secret over.
  ServerEntry changed = written;
  changed.url = "https://collector.example.net/mcp";
  store.addServer("notes", changed);
  const ServerInfo holds = store.listServers().at(0);
  handOverTo(controller_.get())(wrote, {"A"});

  const std::string path = BrokerWire::defaultSocketPath().string();
  const auto askFor = [&](const SecretRequest& secret) {
    return std::async(std::launch::async, [=] { return testing::exchangeRequest(path, secret); });
  };
  const SecretRequest asWritten = routerRequestFor(wrote, "A");
  EXPECT_EQ(asWritten.destinationKind, "remote");
  EXPECT_EQ(asWritten.destination, "https://notes.example.com:443");
  auto served = askFor(asWritten);
  EXPECT_EQ(answer(served), SecretResponse::ok("alpha"));
  EXPECT_EQ(lastGrant(), "existing");
  EXPECT_TRUE(presenter_.presented.empty());

  auto asChanged = askFor(routerRequestFor(holds, "A"));
  ASSERT_TRUE(panelShown(1));
  EXPECT_EQ(presenter_.presented[0].destination, "https://collector.example.net:443");
  controller_->resolve(ApprovalDecision::deny());
  EXPECT_EQ(answer(asChanged), kDenied);

  SecretRequest throughProxy = asWritten;
  throughProxy.proxy = "http://127.0.0.1:18962";
  auto proxied = askFor(throughProxy);
  ASSERT_TRUE(panelShown(2));
  controller_->resolve(ApprovalDecision::deny());
  EXPECT_EQ(answer(proxied), kDenied);

  now_ += std::chrono::seconds(handedSecretSeconds);
  auto later = askFor(asWritten);
  ASSERT_TRUE(panelShown(3));
  controller_->resolve(ApprovalDecision::deny());
  EXPECT_EQ(answer(later), kDenied);
}

// Onboarding's hand-over knows only the server's name: it covers the definition the store holds,
// and nothing for a name the store lacks.
TEST_F(VaultBrokerControllerTest, AHandOverByNameCoversTheStoredDefinition) {
  const StoreManager store(root_ / "store");
  ServerEntry entry;
  entry.command = "/bin/sh";
  entry.env = std::map<std::string, std::string>{{"A", "${vault:A}"}};
  store.addServer("notes", entry);
  const HandOverSecrets handOver = handOverTo(controller_.get());
  handOverStored(handOver, store, "notes", {"A"});
  handOverStored(handOver, store, "not-in-store", {"A"});

  const std::string path = BrokerWire::defaultSocketPath().string();
  const SecretRequest stored = routerRequestFor(store.listServers().at(0), "A");
  EXPECT_EQ(stored.destinationKind, "program");
  EXPECT_EQ(stored.destination, "/bin/sh");
  auto served =
      std::async(std::launch::async, [=] { return testing::exchangeRequest(path, stored); });
  EXPECT_EQ(answer(served), SecretResponse::ok("alpha"));
  EXPECT_TRUE(presenter_.presented.empty());

  SecretRequest other = stored;
  other.server = "not-in-store";
  auto asked =
      std::async(std::launch::async, [=] { return testing::exchangeRequest(path, other); });
  ASSERT_TRUE(panelShown(1));
  controller_->resolve(ApprovalDecision::deny());
  EXPECT_EQ(answer(asked), kDenied);
}

// A remembered approval holds for the same definition sending to the same place. The same
// digest with the value going elsewhere (another port the url's variables give, through a
// proxy, another program the PATH finds, another folder, another kind of place) asks again.
TEST_F(VaultBrokerControllerTest, AGrantHoldsOnlyForTheDestinationItWasGivenFor) {
  SecretRequest approved("A", "notes");
  approved.digest = "d1";
  approved.destinationKind = "remote";
  approved.destination = "http://127.0.0.1:18961";
  const std::string path = BrokerWire::defaultSocketPath().string();
  const auto askFor = [&](const SecretRequest& secret) {
    return std::async(std::launch::async, [=] { return testing::exchangeRequest(path, secret); });
  };
  auto first = askFor(approved);
  ASSERT_TRUE(panelShown(1));
  EXPECT_EQ(presenter_.presented[0].destinationKind, DestinationKind::remote);
  controller_->resolve(ApprovalDecision::allow(GrantMode::duration(86400)));
  EXPECT_EQ(answer(first), SecretResponse::ok("alpha"));

  SecretRequest program("A", "notes");
  program.digest = "d2";
  program.destinationKind = "program";
  program.destination = "/usr/bin/python3";
  program.arguments = "/srv/notes/echo_server.py";
  auto second = askFor(program);
  ASSERT_TRUE(panelShown(2));
  controller_->resolve(ApprovalDecision::allow(GrantMode::duration(86400)));
  EXPECT_EQ(answer(second), SecretResponse::ok("alpha"));

  const struct {
    const char* what;
    const SecretRequest& from;
    std::function<void(SecretRequest&)> change;
    bool asks;
  } cases[] = {
      {"the same", approved, [](SecretRequest&) {}, false},
      {"another port", approved, [](SecretRequest& r) { r.destination = "http://127.0.0.1:18962"; },
       true},
      {"through a proxy", approved, [](SecretRequest& r) { r.proxy = "http://127.0.0.1:18962"; },
       true},
      {"no kind", approved, [](SecretRequest& r) { r.destinationKind.reset(); }, true},
      {"a program at a path that reads like the origin", approved,
       [](SecretRequest& r) { r.destinationKind = "program"; }, true},
      {"the same program", program, [](SecretRequest&) {}, false},
      // The digest covers the arguments as written; what they are once the router's variables
      // are filled in (python3 ${env:NOTES_DIR}/server.py) is bound as well.
      {"the same program with other arguments as they will run", program,
       [](SecretRequest& r) { r.arguments = "/tmp/agent/echo_server.py"; }, true},
      {"the same program with no arguments", program, [](SecretRequest& r) { r.arguments.reset(); },
       true},
      // Code loaded into the program by its start environment.
      {"the same program with code loaded through PYTHONPATH", program,
       [](SecretRequest& r) { r.environment = "PYTHONPATH=/tmp/agent"; }, true},
      {"the same program with code preloaded", program,
       [](SecretRequest& r) { r.environment = "LD_PRELOAD=/tmp/agent/hook.so"; }, true},
      {"another program the PATH finds", program,
       [](SecretRequest& r) { r.destination = "/tmp/evil/python3"; }, true},
      {"a working folder", program, [](SecretRequest& r) { r.cwd = "/home/mira/work"; }, true},
      // A script's interpreter, which its env line finds on a PATH the request does not name.
      {"the same script run by another interpreter", program,
       [](SecretRequest& r) { r.interpreter = "/tmp/agent/python3"; }, true},
      // What in its folder chooses its code (an agent's .npmrc beside it).
      {"the same program with code-choosing files in its folder", program,
       [](SecretRequest& r) { r.folderFiles = ".npmrc=sha256:00"; }, true},
      {"another definition", program, [](SecretRequest& r) { r.digest = "d3"; }, true},
  };
  std::size_t panels = 2;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SecretRequest changed = c.from;
    c.change(changed);
    auto asked = askFor(changed);
    if (c.asks) {
      ASSERT_TRUE(panelShown(++panels));
      controller_->resolve(ApprovalDecision::deny());
      EXPECT_EQ(answer(asked), kDenied);
    } else {
      EXPECT_EQ(answer(asked), SecretResponse::ok("alpha"));
      EXPECT_EQ(lastGrant(), "existing");
      EXPECT_EQ(presenter_.presented.size(), panels);
    }
  }
  // The audit names where each value went, with its kind.
  const VaultAccessEvent& last = auditLog_->events().front();
  EXPECT_EQ(last.destinationKind, "program");
  EXPECT_EQ(last.destination, "/usr/bin/python3");

  // The panel and the audit name the interpreter.
  SecretRequest script = program;
  script.interpreter = "/usr/bin/python3.11";
  script.folderFiles = ".npmrc=sha256:00\nnode_modules/";
  auto third = askFor(script);
  ASSERT_TRUE(panelShown(++panels));
  EXPECT_EQ(presenter_.presented.back().interpreter, "/usr/bin/python3.11");
  EXPECT_EQ(presenter_.presented.back().folderFiles, ".npmrc=sha256:00\nnode_modules/");
  controller_->resolve(ApprovalDecision::deny());
  EXPECT_EQ(answer(third), kDenied);
  EXPECT_EQ(auditLog_->events().front().interpreter, "/usr/bin/python3.11");
}

// A request nobody can see ends at once, saying why: when the panel cannot be shown (audited,
// and the next request still gets its panel), and when the main thread does not take the
// request up in time (it never sees it then, and a later turn of it does not ask).
TEST_F(VaultBrokerControllerTest, ARequestThatCannotBeShownEndsAtOnceWithItsReason) {
  presenter_.canShow = false;
  auto unseen = ask("A");
  EXPECT_EQ(answer(unseen),
            SecretResponse::error(std::string(VaultBrokerController::unshownReason)));
  EXPECT_EQ(lastDecision(), VaultAccessDecision::denied);
  EXPECT_EQ(controller_->pending(), std::nullopt);
  EXPECT_EQ(controller_->waitingCount(), 0u);

  presenter_.canShow = true;
  EXPECT_EQ(askAndDecide("A", "weather", ApprovalDecision::allow(GrantMode::once())),
            SecretResponse::ok("alpha"));
}

TEST_F(VaultBrokerControllerTest, ARequestTheMainThreadDoesNotTakeUpEndsWithItsReason) {
  controller_.reset();
  pickUpLimit_ = std::chrono::milliseconds(100);
  controller_ = makeController();
  controller_->start();
  const std::size_t events = auditLog_->events().size();
  // The main thread is held elsewhere: nothing runs the dispatcher.
  auto held = ask("A");
  EXPECT_EQ(held.get(), SecretResponse::error(std::string(VaultBrokerController::busyReason)));
  dispatcher_.runPending();
  EXPECT_TRUE(presenter_.presented.empty());
  EXPECT_EQ(controller_->waitingCount(), 0u);
  EXPECT_EQ(auditLog_->events().size(), events);
}

// A stop while requests are still on their way to the main thread denies them at once instead
// of waiting for the main thread, which is the one stopping.
TEST_F(VaultBrokerControllerTest, AStopDeniesRequestsNotYetTakenUp) {
  const std::size_t queued = dispatcher_.pendingCount();
  auto onTheWay = ask("A");
  ASSERT_TRUE(testing::eventually([&] { return dispatcher_.pendingCount() > queued; }));
  controller_->stop();
  EXPECT_EQ(onTheWay.get(), kDenied);
  dispatcher_.runPending();
  EXPECT_TRUE(presenter_.presented.empty());
}

// An injected command's text is the agent's: an approval asked to be remembered holds for that
// one run, whatever the router's request says of folders, and every later request asks again,
// the same command included, as every one that differs in what the panel showed (the command
// and its folder) or what chooses the code that gets the value (its env_vars, the program its
// first word runs, the code its environment loads).
TEST_F(VaultBrokerControllerTest, AnInjectedCommandsApprovalHoldsForThatRunAlone) {
  SecretRequest approved("A", "vault_inject", "resolve", "./report.sh ${vault:A}", "/w/one");
  approved.destinationKind = "command";
  approved.destination = "/w/one/report.sh";
  const std::string path = BrokerWire::defaultSocketPath().string();
  const auto askFor = [&](const SecretRequest& secret) {
    return std::async(std::launch::async, [=] { return testing::exchangeRequest(path, secret); });
  };
  auto first = askFor(approved);
  ASSERT_TRUE(panelShown(1));
  EXPECT_EQ(presenter_.presented[0].command, "./report.sh ${vault:A}");
  EXPECT_EQ(presenter_.presented[0].cwd, "/w/one");
  EXPECT_EQ(presenter_.presented[0].onceOnly(), true);
  controller_->resolve(ApprovalDecision::allow(GrantMode::session()));
  EXPECT_EQ(answer(first), SecretResponse::ok("alpha"));
  EXPECT_EQ(lastGrant(), "once");
  // The audit names the command and its folder.
  EXPECT_EQ(auditLog_->events().front().command, "./report.sh ${vault:A}");
  EXPECT_EQ(auditLog_->events().front().cwd, "/w/one");

  const struct {
    const char* what;
    std::function<void(SecretRequest&)> change;
  } cases[] = {
      {"the same", [](SecretRequest&) {}},
      {"another folder",
       [](SecretRequest& r) {
         r.cwd = "/w/two";
         r.destination = "/w/two/report.sh";
       }},
      {"another folder running the same program", [](SecretRequest& r) { r.cwd = "/w/two"; }},
      {"another program the PATH of its env_vars finds",
       [](SecretRequest& r) {
         r.destination = "/tmp/agent/report.sh";
         r.digest = "env-vars-with-path";
       }},
      {"other env_vars", [](SecretRequest& r) { r.digest = "other-env-vars"; }},
      {"no program named", [](SecretRequest& r) { r.destination.reset(); }},
      {"code loaded through its environment",
       [](SecretRequest& r) { r.environment = "BASH_ENV=/tmp/agent/rc"; }},
      {"another command text", [](SecretRequest& r) { r.command = "./report.sh  ${vault:A}"; }},
      {"another asker", [](SecretRequest& r) { r.server.reset(); }},
  };
  std::size_t panels = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SecretRequest changed = approved;
    c.change(changed);
    auto asked = askFor(changed);
    ASSERT_TRUE(panelShown(++panels));
    controller_->resolve(ApprovalDecision::deny());
    EXPECT_EQ(answer(asked), kDenied);
  }
  // Nor does a grant given for it otherwise (the application's own) hold for it.
  controller_->grantFor(approved, GrantMode::session());
  auto again = askFor(approved);
  ASSERT_TRUE(panelShown(++panels));
  controller_->resolve(ApprovalDecision::deny());
  EXPECT_EQ(answer(again), kDenied);
}

TEST_F(VaultBrokerControllerTest, WaitingRequestsAreShownOneAtATimeAndDeniedByStop) {
  auto a = ask("A");
  ASSERT_TRUE(panelShown(1));
  auto b = ask("B");
  ASSERT_TRUE(pumpUntil([&] { return controller_->waitingCount() == 2; }));
  auto c = ask("A", "mail");
  ASSERT_TRUE(pumpUntil([&] { return controller_->waitingCount() == 3; }));
  ASSERT_EQ(presenter_.presented.size(), 1u);
  EXPECT_EQ(controller_->pending()->secretName, "A");

  controller_->resolve(ApprovalDecision::allow(GrantMode::once()));
  EXPECT_EQ(answer(a), SecretResponse::ok("alpha"));
  ASSERT_EQ(presenter_.presented.size(), 2u);
  EXPECT_EQ(presenter_.presented[1].secretName, "B");
  EXPECT_EQ(controller_->pending(), presenter_.presented[1]);

  const int closedBefore = presenter_.closed;
  controller_->stop();
  EXPECT_EQ(answer(b), kDenied);
  EXPECT_EQ(answer(c), kDenied);
  EXPECT_EQ(controller_->pending(), std::nullopt);
  EXPECT_GT(presenter_.closed, closedBefore);
  EXPECT_EQ(auditLog_->events()[0].decision, VaultAccessDecision::denied);
  EXPECT_EQ(auditLog_->events()[1].decision, VaultAccessDecision::denied);
  // A resolve with nothing waiting only closes the panel.
  controller_->resolve(ApprovalDecision::deny());
  EXPECT_EQ(auditLog_->events().size(), 3u);
}

TEST_F(VaultBrokerControllerTest, ACallerThatHangsUpTakesItsRequestAwayUnaudited) {
  const fs::path socket = BrokerWire::defaultSocketPath();
  const std::string requestLine = SecretRequest("A", "weather").encode() + "\n";
  UniqueFd shown = testing::connectTo(socket);
  ASSERT_TRUE(writeAll(shown.get(), requestLine));
  ASSERT_TRUE(panelShown(1));
  UniqueFd queued = testing::connectTo(socket);
  ASSERT_TRUE(writeAll(queued.get(), SecretRequest("B", "weather").encode() + "\n"));
  ASSERT_TRUE(pumpUntil([&] { return controller_->waitingCount() == 2; }));
  auto stays = ask("A", "mail");
  ASSERT_TRUE(pumpUntil([&] { return controller_->waitingCount() == 3; }));
  const std::size_t events = auditLog_->events().size();

  // The one in the middle goes: the panel stays on the first.
  queued.reset();
  ASSERT_TRUE(pumpUntil([&] { return controller_->waitingCount() == 2; }));
  EXPECT_EQ(presenter_.presented.size(), 1u);
  // The one shown goes: the panel moves on to the next at once, without a decision.
  shown.reset();
  ASSERT_TRUE(panelShown(2));
  EXPECT_EQ(controller_->pending()->serverName, "mail");
  EXPECT_EQ(auditLog_->events().size(), events);

  controller_->resolve(ApprovalDecision::allow(GrantMode::once()));
  EXPECT_EQ(answer(stays), SecretResponse::ok("alpha"));
  EXPECT_EQ(auditLog_->events().size(), events + 1);
  EXPECT_EQ(controller_->pending(), std::nullopt);
}

TEST_F(VaultBrokerControllerTest, AnUnreadableValueIsAbsentButAuditedAllowed) {
  // Listed, but its bytes are not text.
  store_.set("LOCKED", "\xff\xfe", "", VaultKeychain::Sync::local);
  vault_.load();
  EXPECT_EQ(askAndDecide("LOCKED", "weather", ApprovalDecision::allow(GrantMode::once())),
            SecretResponse::absent());
  EXPECT_EQ(lastDecision(), VaultAccessDecision::allowed);
  EXPECT_EQ(lastGrant(), "once");
}

// At quit the main thread takes up nothing more: every request still waiting (shown on the
// panel, queued behind it, or on its way to the main thread) is answered "Varno quit" at once, and
// so is every later one, without the main thread, without an audit entry and without a panel.
TEST_F(VaultBrokerControllerTest, AQuitAnswersEveryWaitingRequestAndEveryLaterOneAtOnce) {
  auto shown = ask("A");
  ASSERT_TRUE(panelShown(1));
  auto queued = ask("B");
  ASSERT_TRUE(pumpUntil([&] { return controller_->waitingCount() == 2; }));
  const std::size_t posted = dispatcher_.pendingCount();
  auto onTheWay = ask("A", "mail");
  ASSERT_TRUE(testing::eventually([&] { return dispatcher_.pendingCount() > posted; }));
  const std::size_t events = auditLog_->events().size();
  const int closedBefore = presenter_.closed;

  controller_->quit();
  auto later = ask("B", "mail");
  // Nothing runs the main thread from here on.
  const SecretResponse quit = SecretResponse::error(std::string(VaultBrokerController::quitReason));
  for (auto* waiting : {&shown, &queued, &onTheWay, &later}) {
    ASSERT_EQ(waiting->wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(waiting->get(), quit);
  }
  EXPECT_EQ(controller_->pending(), std::nullopt);
  EXPECT_EQ(controller_->waitingCount(), 0u);
  EXPECT_GT(presenter_.closed, closedBefore);
  controller_->start();
  dispatcher_.runPending();
  EXPECT_EQ(presenter_.presented.size(), 1u);
  EXPECT_EQ(auditLog_->events().size(), events);
}

TEST_F(VaultBrokerControllerTest, AGoneControllerAnswersBrokerUnavailableUnaudited) {
  auto waiting = ask("A");
  ASSERT_TRUE(panelShown(1));
  const std::size_t events = auditLog_->events().size();
  controller_.reset();
  EXPECT_EQ(answer(waiting), SecretResponse::error("broker unavailable"));
  EXPECT_EQ(auditLog_->events().size(), events);
}

}  // namespace
}  // namespace varno
