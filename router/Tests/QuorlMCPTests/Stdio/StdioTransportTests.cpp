/*
 * Runs a transport against real child processes and checks what passes over their standard input,
 * output and error. Most tests script a fake child with a list of steps, call start(), drain the
 * returned stream and compare it with the expected lines; logged text is read back from this
 * process's own standard error. Variables and the vault broker have to be in place before start(),
 * because that is where references are filled or refused. Where no child may run, the command
 * would create a marker file, and its absence is the proof. The later tests cover sends, closing
 * and the child's end, polling where the order of events is not fixed.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <system_error>

#include "QuorlMCP/Client/MCPClient.hpp"
#include "QuorlMCP/Client/MCPError.hpp"
#include "QuorlMCP/Stdio/ChildProcess.hpp"
#include "QuorlMCP/Stdio/StdioTransport.hpp"
#include "QuorlMCP/Vault/UnresolvedSecretsError.hpp"
#include "QuorlMCP/Vault/VaultBrokerClient.hpp"
#include "QuorlMCPStore/Files/FdIO.hpp"
#include "VarnoTestSupport/Eventually.hpp"
#include "VarnoTestSupport/FakeVaultBroker.hpp"
#include "VarnoTestSupport/JsonFields.hpp"
#include "VarnoTestSupport/ProcessChecks.hpp"
#include "VarnoTestSupport/ScopedEnvironment.hpp"
#include "VarnoTestSupport/StderrCapture.hpp"
#include "VarnoTestSupport/TemporaryHomeTest.hpp"

// This has to stand outside the namespaces: declared inside varno it would name another variable,
// not the C library's list of "NAME=value" entries that envOwnError walks.
extern char** environ;

namespace varno {
namespace {

using testing::eventually;
using testing::field;
using testing::processEnded;
using testing::processReaped;
using testing::StderrCapture;
using namespace std::chrono_literals;

const std::string kFakeChild = VARNO_FAKE_STDIO_CHILD;
// Compared with the whole of what(), so a change to the wording of the error has to be made here
// as well.
const std::string kSubprocessNotRunning = "MCP Subprocess is not running";

// Blocks until next() returns nullopt, so it suits only children that end their output; with a
// child that stays alive and silent it would wait on. The elements stay optional so that the
// result compares directly with what next() hands out, though each one collected here holds a
// value.
std::vector<std::optional<std::string>> drain(MessageStream& stream) {
  std::vector<std::optional<std::string>> out;
  while (std::optional<std::string> element = stream.next()) out.push_back(std::move(element));
  return out;
}

// Passes only if the body throws an MCPError of the right kind and text. Any other exception, such
// as a std::system_error from the pipe, is not caught here and fails the test by escaping it.
template <typename Body>
void expectNotRunning(Body body) {
  try {
    body();
    ADD_FAILURE() << "expected " << kSubprocessNotRunning;
  } catch (const MCPError& error) {
    EXPECT_EQ(error.kind(), MCPError::Kind::processNotRunning);
    EXPECT_EQ(std::string(error.what()), kSubprocessNotRunning);
  }
}

class StdioTransportTest : public testing::SeparateAgentHomeTest {
 protected:
  // A transport running the fake child with the given steps.
  std::unique_ptr<StdioTransport> fake(std::vector<std::string> steps,
                                       std::map<std::string, std::string> env = {}) {
    // The name "srv" comes back in the log prefixes "[srv stderr]" and "[srv stdout]", in the
    // error texts and in the requests to the broker, so the expectations below depend on it.
    return std::make_unique<StdioTransport>("srv", kFakeChild, std::move(steps), std::move(env));
  }
};

TEST_F(StdioTransportTest, LinesLoseTheirCarriageReturnAndTheLastOneNeedsNoLineFeed) {
  // In a raw string \r\n is four plain characters; the fake child turns them into the two bytes.
  // The second step writes no line feed, so its text becomes a message only because the output
  // ends.
  auto transport = fake({R"(out:{"a":1}\r\n)", R"(out:{"b":2})"});
  auto stream = transport->start();
  const std::vector<std::optional<std::string>> expected = {R"({"a":1})", R"({"b":2})"};
  EXPECT_EQ(drain(*stream), expected);  // then the stream ended
}

TEST_F(StdioTransportTest, AnEmptyLineIsDeliveredAsAnEmptyMessage) {
  auto transport = fake({R"(out:{"a":1}\n\n  {"b":2}  \n)"});
  // Two line feeds in a row make an empty message in the middle rather than none, and the spaces
  // around the last object are trimmed off.
  const std::vector<std::optional<std::string>> expected = {R"({"a":1})", "", R"({"b":2})"};
  EXPECT_EQ(drain(*transport->start()), expected);
}

TEST_F(StdioTransportTest, StandardErrorLinesAreLoggedTrimmedAndEmptyOnesSkipped) {
  // The capture is set up before the transport so that it sees the log from the first line.
  StderrCapture capture;
  auto transport = fake({R"(err:  word  \n\n)", R"(err:\tlast)"});
  drain(*transport->start());
  // The end of standard output says nothing about how far standard error has been read. Waiting
  // for the last word first lets the next check compare the whole text.
  EXPECT_TRUE(eventually([&] { return capture.text().find("last") != std::string::npos; }));
  EXPECT_EQ(capture.text(), "[srv stderr] word\n[srv stderr] last\n");
}

TEST_F(StdioTransportTest, RunawayOutputIsDroppedWithOneWarningAndTheStreamGoesOn) {
  StderrCapture capture;
  // The pause lets the reader take the runaway bytes before the line feed that would end them.
  auto transport = fake({"runaway:16777217", "sleep:500", R"(out:\n{"after":1}\n)"});
  std::vector<std::string> sizes;
  for (const auto& element : drain(*transport->start())) {
    // Long elements are replaced by their length, so that a failure prints "16777217 bytes" and
    // not the bytes themselves.
    sizes.push_back(element->size() > 100 ? std::to_string(element->size()) + " bytes" : *element);
  }
  // The runaway bytes are gone when the line feed arrives, so it ends an empty line, which is
  // delivered as any empty line is. The object after it shows that reading went on.
  EXPECT_EQ(sizes, std::vector<std::string>({"", R"({"after":1})"}));
  EXPECT_EQ(capture.text(),
            "[srv stdout] dropping >16777216B unterminated line (runaway output)\n");
}

TEST_F(StdioTransportTest, TheChildGetsTheServerEnvironmentOverTheInheritedOne) {
  // Only TOKEN has a value here; any other name is denied.
  testing::FakeVaultBroker broker(VaultBrokerClient::socketPath(), [](const AnyCodable& request) {
    return request.value("name", "") == "TOKEN"
               ? std::optional<std::string>(R"({"status":"ok","value":"s3"})")
               : std::optional<std::string>(R"({"status":"denied"})");
  });
  testing::ScopedEnv inherited("VARNO_TEST_INHERITED", "parent");
  testing::ScopedEnv kept("VARNO_TEST_KEPT", "kept");
  auto transport = fake({"env:VARNO_TEST_INHERITED", "env:VARNO_TEST_KEPT", "env:SECRET"},
                        {{"VARNO_TEST_INHERITED", "server"}, {"SECRET", "Bearer ${vault:TOKEN}"}});
  // The server's "server" wins over the inherited "parent", a variable the server does not mention
  // passes through, and only the reference is replaced: "Bearer ${vault:TOKEN}" becomes "Bearer
  // s3".
  const std::vector<std::optional<std::string>> expected = {
      "VARNO_TEST_INHERITED=server", "VARNO_TEST_KEPT=kept", "SECRET=Bearer s3"};
  EXPECT_EQ(drain(*transport->start()), expected);
  EXPECT_STREQ(std::getenv("VARNO_TEST_INHERITED"), "parent");  // for the child only
  const std::vector<AnyCodable> requests = broker.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(field(requests[0], "server"), "srv");
}

// A variable the user's client passed on reaches the child through the router's own
// environment; a default stands in when the variable is unset or empty.
TEST_F(StdioTransportTest, EnvironmentReferencesAreFilledFromTheRoutersEnvironment) {
  testing::ScopedEnv token("VARNO_TEST_TOKEN", "t0k");
  testing::ScopedEnv empty("VARNO_TEST_EMPTY", "");
  testing::ScopedEnv unset("VARNO_TEST_UNSET", std::nullopt);
  auto transport = fake({"env:A", "env:B", "env:C", "env:D"},
                        {{"A", "Bearer ${env:VARNO_TEST_TOKEN}"},
                         {"B", "${env:VARNO_TEST_UNSET:-fallback}"},
                         {"C", "${env:VARNO_TEST_EMPTY:-x}/${env:VARNO_TEST_TOKEN:-unused}"},
                         {"D", "${env:VARNO_TEST_UNSET:-}"}});
  // C shows both sides of a default: the empty variable gives way to x, while the set one gives
  // t0k and leaves its default unused, hence "x/t0k". D has an empty default, which counts as a
  // value: the child gets "D=" and the start is not refused.
  const std::vector<std::optional<std::string>> expected = {"A=Bearer t0k", "B=fallback", "C=x/t0k",
                                                            "D="};
  EXPECT_EQ(drain(*transport->start()), expected);
}

// The reference text must never stand in for the secret: the child is not started at all.
TEST_F(StdioTransportTest, AReferenceThatIsNotResolvedStartsNoChild) {
  testing::FakeVaultBroker broker(VaultBrokerClient::socketPath(), [](const AnyCodable& request) {
    return request.value("name", "") == "TOKEN"
               ? std::optional<std::string>(R"({"status":"ok","value":"s3"})")
               : std::optional<std::string>(R"({"status":"denied"})");
  });
  // The shell creates this file as soon as it runs, so a missing file means that no child was
  // started.
  const auto marker = root_ / "started";
  StdioTransport transport("srv", "sh", {"-c", "touch '" + marker.string() + "'"},
                           {{"A", "Bearer ${vault:TOKEN}"},
                            {"B", "${vault:OTHER}"},
                            {"C", "${vault:GONE}-${vault:OTHER}"}});
  try {
    transport.start();
    ADD_FAILURE() << "the child was started";
  } catch (const UnresolvedSecretsError& error) {
    // The names are sorted and listed once: GONE comes first although OTHER is met earlier, in B.
    // TOKEN was resolved and is not listed.
    EXPECT_EQ(std::string(error.what()),
              "Server \"srv\" aborted: the following secret reference(s) could not be resolved: "
              "GONE (denied in Varno), OTHER (denied in Varno). The server was NOT started.");
    EXPECT_EQ(error.names(), std::vector<std::string>({"GONE", "OTHER"}));
  }
  // Every secret is asked for before deciding, each once: OTHER is named twice.
  EXPECT_EQ(broker.requests().size(), 3u);
  EXPECT_FALSE(std::filesystem::exists(marker));
  // A refused start leaves the transport as if it had not been started, so a send gets the usual
  // error.
  expectNotRunning([&] { transport.send("{}"); });
}

TEST_F(StdioTransportTest, TheRoutersOwnVariablesFillTheChildsEnvironmentValues) {
  testing::ScopedEnv peer("VARNO_TEST_PEER", "peer-value");
  // The second "${env:" has no closing brace, so it is no reference and stays in the value as
  // plain text.
  auto transport = fake({"env:TOK"}, {{"TOK", "Bearer ${env:VARNO_TEST_PEER}/${env:"}});
  EXPECT_EQ(drain(*transport->start()),
            std::vector<std::optional<std::string>>({"TOK=Bearer peer-value/${env:"}));
}

// The arguments are filled as the environment is, in the same one filling: a value taken from
// the router's environment is used as it is, even when it reads like a vault reference.
TEST_F(StdioTransportTest, ArgumentsAndEnvironmentAreFilledOnceInOneFilling) {
  // Any name but TOKEN is answered with "leaked", so a second pass over filled values would show
  // up in the child's output as well as in the list of requests.
  testing::FakeVaultBroker broker(VaultBrokerClient::socketPath(), [](const AnyCodable& request) {
    return request.value("name", "") == "TOKEN"
               ? std::optional<std::string>(R"({"status":"ok","value":"s3"})")
               : std::optional<std::string>(R"({"status":"ok","value":"leaked"})");
  });
  testing::ScopedEnv which("VARNO_TEST_WHICH", "SECRET");
  testing::ScopedEnv sneaky("VARNO_TEST_SNEAKY", "${vault:GITHUB_TOKEN}");
  auto transport =
      fake({"env:${env:VARNO_TEST_WHICH}", "env:SNEAKY", "env:${env:VARNO_TEST_SNEAKY}"},
           {{"SECRET", "${vault:TOKEN}"}, {"SNEAKY", "${env:VARNO_TEST_SNEAKY}"}});
  // The first argument becomes "env:SECRET", so the child prints the filled SECRET. The third
  // becomes "env:${vault:GITHUB_TOKEN}", and the child looks for a variable of that literal name
  // and finds none.
  const std::vector<std::optional<std::string>> expected = {
      "SECRET=s3", "SNEAKY=${vault:GITHUB_TOKEN}", "${vault:GITHUB_TOKEN} unset"};
  EXPECT_EQ(drain(*transport->start()), expected);
  const std::vector<AnyCodable> requests = broker.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(field(requests[0], "name"), "TOKEN");

  testing::ScopedEnv unset("VARNO_TEST_UNSET", std::nullopt);
  const auto marker = root_ / "started";
  // The shell takes a word after the -c text as $0, so the unfilled reference would not keep the
  // script from running. Only the refusal in start() keeps the marker away.
  StdioTransport missing("srv", "sh",
                         {"-c", "touch '" + marker.string() + "'", "${env:VARNO_TEST_UNSET}"}, {});
  try {
    missing.start();
    ADD_FAILURE() << "the child was started";
  } catch (const UnresolvedSecretsError& error) {
    EXPECT_EQ(error.names(), std::vector<std::string>({"VARNO_TEST_UNSET"}));
  }
  EXPECT_FALSE(std::filesystem::exists(marker));
}

// A command line can be read by every program on the computer: a vault secret never goes there,
// and the vault is not even asked.
TEST_F(StdioTransportTest, AVaultSecretInTheArgumentsStartsNoChild) {
  // The broker would hand out a value for any name, so the refusal cannot come from a denied
  // secret.
  testing::FakeVaultBroker broker(VaultBrokerClient::socketPath(), [](const AnyCodable&) {
    return std::optional<std::string>(R"({"status":"ok","value":"s3"})");
  });
  const auto marker = root_ / "started";
  StdioTransport transport("srv", "sh",
                           {"-c", "touch '" + marker.string() + "'", "--key=${vault:TOKEN}"}, {});
  try {
    transport.start();
    ADD_FAILURE() << "the child was started";
  } catch (const MCPError& error) {
    EXPECT_NE(std::string(error.what())
                  .find("srv was not started: its arguments refer to a "
                        "Vault secret"),
              std::string::npos)
        << error.what();
  }
  EXPECT_TRUE(broker.requests().empty());
  EXPECT_FALSE(std::filesystem::exists(marker));
}

// A variable the router does not have must not reach the child as the reference's text: the
// child is not started, and the vault is not asked for the entry's other secrets.
TEST_F(StdioTransportTest, AVariableTheRouterDoesNotHaveStartsNoChild) {
  testing::FakeVaultBroker broker(VaultBrokerClient::socketPath(), [](const AnyCodable&) {
    return std::optional<std::string>(R"({"status":"ok","value":"s3"})");
  });
  testing::ScopedEnvironment environment;
  environment.unset("PEER_BEARER");
  environment.unset("PEER_OTHER");
  environment.set("PEER_SET", "set");
  const auto marker = root_ / "started";
  // One missing variable gives the singular text, two give the plural one. In the second case
  // PEER_OTHER is named twice, and first, yet the message lists it once and after PEER_BEARER.
  // PEER_SET has a value and is not listed.
  const std::vector<std::pair<std::map<std::string, std::string>, std::string>> cases = {
      {{{"TOKEN", "${env:PEER_BEARER}"}, {"SET", "${env:PEER_SET}"}},
       "Server \"srv\" aborted: the environment variable PEER_BEARER is not set for the router. "
       "The server was NOT started."},
      {{{"A", "Bearer ${env:PEER_OTHER}"},
        {"B", "${vault:TOKEN}"},
        {"C", "${env:PEER_BEARER}-${env:PEER_OTHER}"}},
       "Server \"srv\" aborted: the environment variables PEER_BEARER, PEER_OTHER are not set for "
       "the router. The server was NOT started."},
  };
  for (const auto& [env, expected] : cases) {
    StdioTransport transport("srv", "sh", {"-c", "touch '" + marker.string() + "'"}, env);
    try {
      transport.start();
      ADD_FAILURE() << "the child was started";
    } catch (const UnresolvedSecretsError& error) {
      EXPECT_EQ(std::string(error.what()), expected);
      // Tells this failure from one about vault secrets, which arrives as the same exception type.
      EXPECT_TRUE(error.namesVariables());
    }
    expectNotRunning([&] { transport.send("{}"); });
  }
  EXPECT_TRUE(broker.requests().empty());
  EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST_F(StdioTransportTest, SecretsGivenToTheChildAreHiddenInItsStandardError) {
  // One secret is the beginning of the other. Hiding tok-123 first would turn tok-123-long into
  // "[REDACTED]-long" and leak its end, so the longer value has to be matched before the shorter.
  testing::FakeVaultBroker broker(VaultBrokerClient::socketPath(), [](const AnyCodable& request) {
    return request.value("name", "") == "TOKEN"
               ? std::optional<std::string>(R"({"status":"ok","value":"tok-123"})")
               : std::optional<std::string>(R"({"status":"ok","value":"tok-123-long"})");
  });
  StderrCapture capture;
  auto transport = fake({"env-err:KEY", "env-err:PAIR"},
                        {{"KEY", "Bearer ${vault:TOKEN}"}, {"PAIR", "${vault:LONG}/plain"}});
  drain(*transport->start());
  transport->close();
  EXPECT_TRUE(eventually([&] { return capture.text().find("PAIR") != std::string::npos; }));
  // Only the secret itself is hidden: the words "Bearer" and "/plain" around it stay readable.
  EXPECT_EQ(capture.text(),
            "[srv stderr] config: KEY=Bearer [REDACTED]\n"
            "[srv stderr] config: PAIR=[REDACTED]/plain\n");
}

TEST_F(StdioTransportTest, AProgramMissingFromThePathStartsAndEndsWithALoggedError) {
  StderrCapture capture;
  StdioTransport transport("srv", "varno-no-such-program", {}, {});
  // The missing program is no exception from start(): the stream simply ends without a message,
  // and the reason is found in the log.
  EXPECT_TRUE(drain(*transport.start()).empty());
  EXPECT_TRUE(eventually(
      [&] { return capture.text().find("[srv stderr] /usr/bin/env: ") != std::string::npos; }));
  // Only the program's name is looked for, since the rest of env's sentence depends on the
  // platform and the locale.
  EXPECT_NE(capture.text().find("varno-no-such-program"), std::string::npos);
}

// What /usr/bin/env itself writes on standard error for `command` with `path` as its PATH.
std::string envOwnError(const std::string& command, const std::string& path) {
  ChildProcess::Options options;
  options.executable = "/usr/bin/env";
  options.arguments = {command};
  // This process's environment, as the transport's child gets it: env's words follow its locale.
  std::vector<std::string> environment{"PATH=" + path};
  for (char** entry = environ; *entry != nullptr; ++entry) {
    // The inherited PATH is left out because the wanted one is already in the list; with two
    // entries it would be open which one counts.
    if (!std::string_view(*entry).starts_with("PATH=")) environment.emplace_back(*entry);
  }
  options.environment = std::move(environment);
  options.standardInput = ChildProcess::Stdio::null;
  options.standardOutput = ChildProcess::Stdio::null;
  ChildProcess child = ChildProcess::spawn(options);
  UniqueFd error = child.takeStandardError();
  // Reads to the end before waiting. The other way round, a child that filled the pipe would block
  // on its write while this process waited for it to exit.
  std::string text = testing::readAll(error);
  child.wait();
  while (!text.empty() && text.back() == '\n') text.pop_back();
  // The line feed at the end is gone, as the caller adds its own when it builds the expected log
  // line.
  return text;
}

// Programs found on the server's PATH start without env in between; whatever does not start
// that way still ends as env would end it, with env's own words in the log.
TEST_F(StdioTransportTest, ProgramsOnTheServersPathEndAsEnvWouldEndThem) {
  const std::filesystem::path bin = root_ / "bin";
  std::filesystem::create_directories(bin);
  auto write = [&](const std::string& name, const std::string& text, mode_t mode) {
    // The stream is a temporary, so the file is written and closed by the end of this statement.
    // That matters because Linux refuses to execute a file still open for writing.
    std::ofstream(bin / name) << text;
    ::chmod((bin / name).c_str(), mode);
  };
  // The scripts use only what the shell has built in, as their PATH holds nothing but this folder.
  write("dies-at-start", "#!/bin/sh\necho boom >&2\nexit 3\n", 0755);
  // Without a "#!" line the kernel refuses to execute the file; env then falls back to running it
  // with the shell, and the same result is expected here.
  write("no-interpreter-line", "printf '{\"ok\":1}\\n'\n", 0755);
  write("not-executable", "#!/bin/sh\nexit 0\n", 0644);
  // An empty `logged` means that the log is not checked for that case, not that it has to be
  // empty.
  struct Case {
    std::string command;
    std::vector<std::optional<std::string>> messages;
    std::string logged;  // after "[srv stderr] "
  };
  // The last two texts are asked of env at run time, so the test holds whatever words the local
  // env uses.
  const std::vector<Case> cases = {
      {"dies-at-start", {}, "boom"},
      {"no-interpreter-line", {R"({"ok":1})"}, ""},
      {"not-executable", {}, envOwnError("not-executable", bin.string())},
      {"varno-no-such-program", {}, envOwnError("varno-no-such-program", bin.string())},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.command);
    // A new capture for each case keeps a line logged by an earlier one from satisfying the check.
    StderrCapture capture;
    auto transport = std::make_shared<StdioTransport>(
        "srv", each.command, std::vector<std::string>{},
        std::map<std::string, std::string>{{"PATH", bin.string()}});
    EXPECT_EQ(drain(*transport->start()), each.messages);
    // Standard error is read until the transport closes: look before closing it.
    if (!each.logged.empty()) {
      const std::string line = "[srv stderr] " + each.logged + "\n";
      EXPECT_TRUE(eventually([&] { return capture.text().find(line) != std::string::npos; }))
          << capture.text();
    }
    transport->close();
  }
}

TEST_F(StdioTransportTest, AClientOfAChildThatDiesDuringItsStartIsToldItIsNotRunning) {
  const std::filesystem::path bin = root_ / "bin";
  std::filesystem::create_directories(bin);
  std::ofstream(bin / "dies") << "#!/bin/sh\nexit 1\n";
  ::chmod((bin / "dies").c_str(), 0755);
  // The child may be gone before the client writes its first message or while it waits for the
  // answer; connect() has to report the same error either way.
  MCPClient client(
      std::make_shared<StdioTransport>("srv", "dies", std::vector<std::string>{},
                                       std::map<std::string, std::string>{{"PATH", bin.string()}}),
      "test", "1.0");
  expectNotRunning([&] { client.connect(); });
}

TEST_F(StdioTransportTest, StartIsRefusedWhileAChildRuns) {
  // This child lives until its input ends, so it is surely still running at the second start().
  auto transport = fake({"wait-stdin"});
  transport->start();
  try {
    transport->start();
    ADD_FAILURE() << "started twice";
  } catch (const MCPError& error) {
    EXPECT_STREQ(error.what(), "MCP connection failed: Transport already started");
  }
}

TEST_F(StdioTransportTest, SendNeedsARunningChild) {
  auto transport = fake({"pid", "exit:0"});
  expectNotRunning([&] { transport->send("{}"); });  // not started
  auto stream = transport->start();
  drain(*stream);
  // The child's output can end a moment before its exit is noticed, so a send may still succeed.
  // That returns false and the send is tried again until the right error comes.
  EXPECT_TRUE(eventually([&] {
    try {
      transport->send("{}");
      return false;
    } catch (const MCPError& error) {
      return error.kind() == MCPError::Kind::processNotRunning;
    }
  }));
  transport->close();
  expectNotRunning([&] { transport->send("{}"); });
}

// Sends race the child's exit: whichever comes first, a send to a child that has gone is told
// that it is not running, never the pipe's own error.
TEST_F(StdioTransportTest, ASendRacingTheChildsExitIsToldItIsNotRunning) {
  // One run would show only one outcome of the race; repeating it gives the exit a chance to fall
  // before, between and during writes.
  for (int round = 0; round < 20; ++round) {
    auto transport = fake({"exit:0"});
    auto stream = transport->start();
    // The loop has no end of its own: only an exception from send() leaves it. A std::system_error
    // here would be the pipe's own error, which counts as a failure.
    try {
      while (true) transport->send("{}");
    } catch (const MCPError& error) {
      EXPECT_EQ(error.kind(), MCPError::Kind::processNotRunning) << "round " << round;
    } catch (const std::system_error& error) {
      ADD_FAILURE() << "round " << round << ": " << error.what();
    }
  }
}

TEST_F(StdioTransportTest, AWriteToAClosedInputFailsWithTheWriteError) {
  // The order of the steps matters: "closed" is printed after the input is shut, so reading it
  // tells the test that a write must now fail. The sleep keeps the child alive, which is why the
  // error is the pipe's and not "not running".
  auto transport = fake({"close-stdin", "out:closed\n", "sleep:20000"});
  auto stream = transport->start();
  EXPECT_EQ(stream->next(), "closed");
  try {
    transport->send("{}");
    ADD_FAILURE() << "the write succeeded";
  } catch (const std::system_error& error) {
    // The broken pipe arrives as an exception; the SIGPIPE that goes with such a write by default
    // must not end this process.
    EXPECT_EQ(error.code().value(), EPIPE);
  }
}

TEST_F(StdioTransportTest, CloseReleasesAWriteBlockedOnAChildThatDoesNotRead) {
  auto transport = fake({"hang"});
  transport->start();
  // Four megabytes are far more than a pipe buffers (64 KiB by default on Linux), so with a child
  // that reads nothing the write cannot finish.
  auto blocked =
      std::async(std::launch::async, [&] { transport->send(std::string(4 * 1024 * 1024, ' ')); });
  // Still waiting after 300 ms shows that the write is really blocked before close() is called
  // from this thread.
  EXPECT_EQ(blocked.wait_for(300ms), std::future_status::timeout);
  transport->close();
  // get() rethrows here what send() threw in the other thread. If close() did not release the
  // write, the test would hang at this point.
  expectNotRunning([&] { blocked.get(); });
}

TEST_F(StdioTransportTest, CloseEndsAChildThatIgnoresSigtermAboutTwoSecondsLater) {
  // The signal is ignored before the process id is printed, so once the id has been read a SIGTERM
  // can no longer end the child.
  auto transport = fake({"ignore-term", "pid", "hang"});
  auto stream = transport->start();
  const pid_t pid = std::stoi(*stream->next());
  const auto started = std::chrono::steady_clock::now();
  transport->close();
  // close() must not sit out the grace period itself; the child is killed later, after it has
  // returned.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
  EXPECT_EQ(stream->next(), std::nullopt);  // close() finished the stream
  std::this_thread::sleep_for(1s);
  // One second in, the child has to be alive still: it gets its full time to end by itself.
  EXPECT_FALSE(processEnded(pid));
  EXPECT_TRUE(eventually([&] { return processReaped(pid); }));  // killed and no zombie
  // Measured from before close(), with 100 ms of slack below the two seconds.
  EXPECT_GE(std::chrono::steady_clock::now() - started, 1900ms);
}

TEST_F(StdioTransportTest, AChildThatExitsOnEndOfInputIsReaped) {
  auto transport = fake({"pid", "wait-stdin"});
  auto stream = transport->start();
  // The id is read while the transport still exists, as it is what the check after the destruction
  // needs to find the process.
  const pid_t pid = std::stoi(*stream->next());
  transport.reset();  // destruction closes
  EXPECT_TRUE(eventually([&] { return processReaped(pid); }));
}

TEST_F(StdioTransportTest, ClientCallsFailWhenTheChildExitsWithRequestsPending) {
  auto transport = std::shared_ptr<StdioTransport>(fake({"mcp"}));
  MCPClient client(transport, "QuorlMCPOneshot-srv", "1.0.0");
  client.connect();
  EXPECT_EQ(client.listTools().size(), 3u);
  EXPECT_EQ(field(testing::element(AnyCodable(client.callTool("echo").content), 0), "text"), "{}");
  // The two calls run in threads of their own because each blocks until it is answered or the
  // child goes.
  auto first = std::async(std::launch::async, [&] { return client.callTool("hang"); });
  auto second = std::async(std::launch::async, [&] { return client.callTool("hang"); });
  EXPECT_EQ(first.wait_for(200ms), std::future_status::timeout);
  // The call that makes the child exit gets no answer either, so it fails like the two that were
  // already waiting; none of the three may be left hanging.
  expectNotRunning([&] { client.callTool("exit"); });
  expectNotRunning([&] { first.get(); });
  expectNotRunning([&] { second.get(); });
}

}  // namespace
}  // namespace varno
