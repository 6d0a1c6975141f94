/*
 * Checks the SHA-256 routine against known vectors, then the server definition digest. The digest
 * tests start from one sample server, alter a single part at a time and compare the result with
 * the unaltered digest.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "QuorlMCPStore/Records/ServerDefinitionDigest.hpp"
#include "QuorlMCPStore/Text/Sha256Digest.hpp"

namespace varno {
namespace {

TEST(Sha256DigestTest, MatchesTheStandardsVectors) {
  // A block is 64 bytes, and padding adds a marker byte and an 8-byte length. So 56 bytes need 65
  // and spill into a second block, and a million bytes need 15626 blocks.
  const struct {
    std::string input;
    std::string digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      // 56 bytes: the length no longer fits the first padded block.
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases) EXPECT_EQ(sha256Digest(c.input), c.digest) << c.input.size();
}

ServerInfo demoServer() {
  ServerInfo server;
  server.name = "notes";
  server.command = "npx";
  server.args = {"-y", "notes-server"};
  server.env = {{"NOTES_KEY", "${vault:NOTES_KEY}"}};
  return server;
}

// An approval is bound to this digest: every part of the definition the router uses must move
// it, and what the router does not use (the name, the switches) must not.
TEST(ServerDefinitionDigestTest, ChangesWithEveryPartTheRouterUses) {
  const std::string original = serverDefinitionDigest(demoServer());
  // SHA-256 yields 32 bytes, written as 64 hex digits.
  EXPECT_EQ(original.size(), 64u);
  EXPECT_EQ(serverDefinitionDigest(demoServer()), original);

  // Two rows guard against ambiguous input to the hash. Joined by a space, {"-y", "notes-server"}
  // and {"-y notes-server"} would read the same, so argument boundaries must count. An empty url
  // must also differ from one that was never set.
  const struct {
    const char* what;
    std::function<void(ServerInfo&)> change;
  } changes[] = {
      {"command", [](ServerInfo& s) { s.command = "node"; }},
      {"args", [](ServerInfo& s) { s.args.push_back("--verbose"); }},
      {"args split differently", [](ServerInfo& s) { s.args = {"-y notes-server"}; }},
      {"env value", [](ServerInfo& s) { s.env["NOTES_KEY"] = "${vault:NOTES_KEY} -> "; }},
      {"env added", [](ServerInfo& s) { s.env["ECHO_TAG"] = "x"; }},
      {"url", [](ServerInfo& s) { s.url = "http://localhost:18861/mcp"; }},
      {"empty url", [](ServerInfo& s) { s.url = ""; }},
      {"headers", [](ServerInfo& s) { s.headers["X-Notes-Key"] = "${vault:NOTES_KEY}"; }},
      {"type", [](ServerInfo& s) { s.type = "sse"; }},
  };
  for (const auto& c : changes) {
    // Each change starts from a fresh server, so a difference comes from that change and not from
    // an earlier one.
    ServerInfo changed = demoServer();
    c.change(changed);
    EXPECT_NE(serverDefinitionDigest(changed), original) << c.what;
  }

  ServerInfo renamed = demoServer();
  renamed.name = "other";
  renamed.active = false;
  EXPECT_EQ(serverDefinitionDigest(renamed), original);
}

}  // namespace
}  // namespace varno
