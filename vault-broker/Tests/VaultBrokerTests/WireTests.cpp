/*
 * Pins the broker's wire format and its socket framing: where the socket lives, how a request or
 * response turns into one line of JSON and back, and how such a line is read from and written to a
 * descriptor. Most tests are tables that compare whole decoded values or exact encoded bytes, so a
 * reordered key or a changed escape fails them. The socket tests run over a connected pair inside
 * the process, where closing one end is what the other end sees as the end of input.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <optional>
#include <string>
#include <thread>

#include "QuorlMCPStore/Files/FdIO.hpp"
#include "VarnoTestSupport/TemporaryHomeTest.hpp"
#include "VaultBroker/BrokerWire.hpp"
#include "VaultBroker/SecretRequest.hpp"
#include "VaultBroker/SecretResponse.hpp"
#include "VaultBroker/SocketIO.hpp"

namespace varno {
namespace {

// Only the socket path depends on the home directory and the environment, so only its test uses
// this fixture; the others are plain tests.
class BrokerWireTest : public testing::TemporaryHomeTest {};

// An unset and an empty AGENT_HOME both fall back to `.agent` under the home, and a trailing slash
// does not double the separator. A single space counts as a value: it is not trimmed, which gives
// the relative path " /vault-broker.sock".
TEST_F(BrokerWireTest, SocketPathFollowsAgentHome) {
  const struct {
    std::optional<std::string> agentHome;
    std::string expected;
  } cases[] = {
      {std::nullopt, (home_ / ".agent/vault-broker.sock").string()},
      {"", (home_ / ".agent/vault-broker.sock").string()},
      {"/tmp/h", "/tmp/h/vault-broker.sock"},
      {"/tmp/h/", "/tmp/h/vault-broker.sock"},
      {" ", " /vault-broker.sock"},
  };
  for (const auto& c : cases) {
    environment_.assign("AGENT_HOME", c.agentHome);
    EXPECT_EQ(BrokerWire::defaultSocketPath().string(), c.expected)
        << c.agentHome.value_or("unset");
  }
}

// Both arguments may be nullopt, so a row can expect a digest without a destination. The server is
// always "gh" and the op stays at its default, resolve.
SecretRequest forDestination(std::optional<std::string> destination,
                             std::optional<std::string> digest) {
  SecretRequest request("A", "gh");
  request.destination = std::move(destination);
  request.digest = std::move(digest);
  return request;
}

// `op` and `name` are required strings. Keys may come in another order, an unknown key such as
// `version` is ignored, and null means the same as leaving the field out. A known field of the
// wrong type rejects the whole line instead of being dropped: `"digest":1` gives nullopt, not a
// request without a digest.
TEST(SecretRequestTest, DecodesAsTheWireSays) {
  const struct {
    std::string line;
    std::optional<SecretRequest> expected;
  } cases[] = {
      {R"({"op":"resolve","name":"A"})", SecretRequest("A")},
      {R"({"op":"list","name":"A"})", SecretRequest("A", std::nullopt, "list")},
      {R"({"op":"resolve","name":"A","server":null})", SecretRequest("A")},
      {R"({"name":"A","version":1,"op":"resolve","server":"gh"})", SecretRequest("A", "gh")},
      {R"({"op":"resolve","name":"A","server":"gh","command":"ls","cwd":"/w"})",
       SecretRequest("A", "gh", "resolve", "ls", "/w")},
      {R"({"op":"resolve","name":"A","server":"gh","destination":"npx -y x","digest":"d1"})",
       forDestination("npx -y x", "d1")},
      {R"({"op":"resolve","name":"A","server":"gh","destination":null,"digest":"d1"})",
       forDestination(std::nullopt, "d1")},
      {R"({"op":"resolve","name":"A","server":"gh","digest":1})", std::nullopt},
      {R"({"op":"resolve","name":"A","environment":"PYTHONPATH=\/x\nNODE_PATH=\/y"})",
       [] {
         SecretRequest request("A");
         // The raw string in the row holds a backslash and an n; decoding makes them the real line
         // feed written here, and turns `\/` into a plain slash.
         request.environment = "PYTHONPATH=/x\nNODE_PATH=/y";
         return request;
       }()},
      {R"({"op":"resolve","name":"A","environment":["LD_PRELOAD=x"]})", std::nullopt},
      {R"({"op":"resolve","name":"A","interpreter":"\/usr\/bin\/node","folder_files":".npmrc=x"})",
       [] {
         SecretRequest request("A");
         request.interpreter = "/usr/bin/node";
         request.folderFiles = ".npmrc=x";
         return request;
       }()},
      {R"({"op":"resolve","name":"A","interpreter":3})", std::nullopt},
      {R"({"op":"resolve","name":"A","folder_files":{}})", std::nullopt},
      {R"({"op":"resolve","name":"A","server":"gh","destination":[]})", std::nullopt},
      {R"({"op":"resolve"})", std::nullopt},
      {R"({"op":"resolve","name":7})", std::nullopt},
      {R"({"name":"A"})", std::nullopt},
      {R"({"op":"resolve","name":"A","server":5})", std::nullopt},
      {R"(["op","name"])", std::nullopt},
      {"", std::nullopt},
      {"{\"op\":\"resolve\",\"name\":\"A\"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(SecretRequest::decode(c.line), c.expected) << c.line;
}

// The expected text fixes the field order and escapes each slash as `\/`. A line feed inside a
// value must come out as `\n`, since a bare one would end the line early for the reader.
TEST(SecretRequestTest, EncodesCompactlyInFieldOrderWithoutAbsentFields) {
  EXPECT_EQ(SecretRequest("A", "gh", "resolve", "echo \"x\"\nls", "/w").encode(),
            R"({"op":"resolve","name":"A","server":"gh","command":"echo \"x\"\nls","cwd":"\/w"})");
  EXPECT_EQ(SecretRequest("A").encode(), R"({"op":"resolve","name":"A"})");
  SecretRequest local = forDestination("/usr/bin/python3", "d1");
  local.destinationKind = "program";
  local.arguments = "'/srv/my notes/server.py'";
  local.environment = "LD_PRELOAD=/x.so\nPYTHONPATH=/p";
  local.interpreter = "/usr/bin/python3.11";
  local.folderFiles = "uv.toml=sha256:ab";
  EXPECT_EQ(local.encode(),
            R"({"op":"resolve","name":"A","server":"gh","destination_kind":"program",)"
            R"("destination":"\/usr\/bin\/python3","arguments":"'\/srv\/my notes\/server.py'",)"
            R"("digest":"d1","environment":"LD_PRELOAD=\/x.so\nPYTHONPATH=\/p",)"
            R"("interpreter":"\/usr\/bin\/python3.11","folder_files":"uv.toml=sha256:ab"})");
  // The decoding table has no row with `destination_kind` or `arguments`; this round trip covers
  // them.
  EXPECT_EQ(SecretRequest::decode(local.encode()), local);
  EXPECT_EQ(
      forDestination("https://h:443", "d1").encode(),
      R"({"op":"resolve","name":"A","server":"gh","destination":"https:\/\/h:443","digest":"d1"})");
}

TEST(SecretResponseTest, EncodesTheFourAnswersWithoutNulls) {
  EXPECT_EQ(SecretResponse::absent().encode(), R"({"status":"absent"})");
  EXPECT_EQ(SecretResponse::ok("v\n1").encode(), R"({"status":"ok","value":"v\n1"})");
  EXPECT_EQ(SecretResponse::denied("Denied in Varno").encode(),
            R"({"status":"denied","reason":"Denied in Varno"})");
  EXPECT_EQ(SecretResponse::error("malformed request").encode(),
            R"({"status":"error","reason":"malformed request"})");
}

// An ok without a value still decodes, while an unknown or missing status gives nullopt. A null
// reason counts as absent and extra keys are ignored.
TEST(SecretResponseTest, DecodesOnlyTheFourStatuses) {
  const struct {
    std::string line;
    std::optional<SecretResponse> expected;
  } cases[] = {
      {R"({"status":"ok","value":"s"})", SecretResponse::ok("s")},
      {R"({"reason":null,"status":"absent","extra":1})", SecretResponse::absent()},
      {R"({"status":"denied","reason":"no"})", SecretResponse::denied("no")},
      {R"({"status":"ok"})", SecretResponse{SecretResponse::Status::ok, {}, {}}},
      {R"({"status":"granted","value":"s"})", std::nullopt},
      {R"({"value":"s"})", std::nullopt},
      {"ok", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(SecretResponse::decode(c.line), c.expected) << c.line;
}

// A connected pair of sockets; the test writes into `far` and reads from `near`.
struct SocketPair {
  SocketPair() {
    int fds[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    near.reset(fds[0]);
    far.reset(fds[1]);
  }
  // Closes `far` first, because reading to the end would otherwise wait forever for more input.
  // Nothing can be written to the pair afterwards.
  std::string rest() {
    far.reset();
    std::string out;
    readAll(near.get(), out);
    return out;
  }
  UniqueFd near;
  UniqueFd far;
};

// Bytes after the line feed must stay in the socket, or a later read on the descriptor would lose
// them. An empty line gives "", input that ends without a line feed gives what had arrived, and
// only an end before any byte gives nullopt.
TEST(SocketIOTest, ReadsOneLineAndNothingBeyondIt) {
  {
    SocketPair pair;
    ASSERT_TRUE(writeAll(pair.far.get(), "first\nsecond\n"));
    EXPECT_EQ(SocketIO::readLine(pair.near.get()), "first");
    EXPECT_EQ(pair.rest(), "second\n");
  }
  {
    SocketPair pair;
    ASSERT_TRUE(writeAll(pair.far.get(), "\n"));
    EXPECT_EQ(SocketIO::readLine(pair.near.get()), "");
  }
  {
    SocketPair pair;
    ASSERT_TRUE(writeAll(pair.far.get(), "cut"));
    pair.far.reset();
    EXPECT_EQ(SocketIO::readLine(pair.near.get()), "cut");
  }
  {
    SocketPair pair;
    pair.far.reset();
    EXPECT_EQ(SocketIO::readLine(pair.near.get()), std::nullopt);
  }
}

TEST(SocketIOTest, StopsAtTheLineLimitWithoutReadingFurther) {
  SocketPair pair;
  const std::string bytes(BrokerWire::maxLineBytes + 4464, 'x');
  // Written from a second thread, since a write larger than the socket's buffer blocks until
  // someone reads.
  std::thread writer([&] { (void)writeAll(pair.far.get(), bytes); });
  const auto line = SocketIO::readLine(pair.near.get());
  ASSERT_TRUE(line);
  EXPECT_EQ(line->size(), BrokerWire::maxLineBytes);
  // Joined before `rest()`, which closes the descriptor the writer uses. Nothing reads during the
  // join, so the 4464 bytes left over have to fit in the socket's buffer.
  writer.join();
  EXPECT_EQ(pair.rest().size(), bytes.size() - BrokerWire::maxLineBytes);
}

TEST(SocketIOTest, WriteLineAddsTheLineFeedAndFailsOnAClosedPeer) {
  SocketPair pair;
  EXPECT_TRUE(SocketIO::writeLine(pair.far.get(), R"({"status":"absent"})"));
  pair.far.reset();
  std::string out;
  readAll(pair.near.get(), out);
  EXPECT_EQ(out, "{\"status\":\"absent\"}\n");
  SocketPair gone;
  gone.near.reset();
  // Writing to a closed peer raises SIGPIPE by default, which would end the process, so returning
  // false also depends on that signal being held off.
  EXPECT_FALSE(SocketIO::writeLine(gone.far.get(), "x"));
}

}  // namespace
}  // namespace varno
