// Names, texts and store files another program made without UTF-8, through the built router:
// every call is answered, names and texts show U+FFFD (and a name shown so finds its file
// again), and a router_config.json that is not UTF-8 is named instead of listed as empty.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "RouterTestFixture.hpp"
#include "VarnoTestSupport/FakeVaultBroker.hpp"

namespace varno::testing {
namespace {

// Rows share one router and one store, so each row brings its files and has them removed
// afterwards; that lets several rows reuse a path such as rules/caf\xE9.md. File names and
// contents are raw bytes, free to break UTF-8.
struct Case {
  const char* what;
  std::map<std::string, std::string> files;  // by path under the store
  const char* tool;
  const char* arguments;
  // A result whose text holds `shows`, or, with `errorCode`, an error whose message holds it.
  std::string shows;
  // Left out by rows that expect a result. When set, the code must match exactly, while `shows`
  // need only occur somewhere in the message.
  std::optional<std::int64_t> errorCode = std::nullopt;
};

std::string skillFile(const std::string& title, const std::string& body) {
  return "<!--\ntitle: " + title + "\nactive: true\n-->\n\n" + body;
}

// The byte \xE9 opens a three-byte sequence in UTF-8, but a quote follows it, so the text is
// invalid there. Twenty bytes come before it, which gives the offset 20 that the list_servers row
// expects.
const std::string kBadConfig = "{\"mcpServers\": {\"caf\xE9\": {\"command\": \"x\"}}}\n";

class RouterNonUtf8 : public RouterTestFixture {};

// Covers both outcomes: a name or text that is not UTF-8 is shown with U+FFFD, while a state or
// configuration file that is not UTF-8 makes the call an error naming that file.
TEST_F(RouterNonUtf8, EveryListingAndReaderAnswersAndShowsOrNamesWhatIsNotUtf8) {
  const std::string fffd = "\uFFFD";
  // Offsets in the expected messages count bytes from zero: in {"caf\xE9.md": {}} five bytes
  // precede the bad one, hence offset 5. The \xEF\xBF\xBD in some arguments is U+FFFD spelled as
  // its UTF-8 bytes, the same text as `fffd`.
  const Case cases[] = {
      {"a rule file name that is not UTF-8 is listed with U+FFFD",
       {{"rules/caf\xE9.md", "Be kind.\n"}, {"rules/ok.md", "Fine.\n"}},
       "list_rules",
       "{}",
       "- **caf" + fffd + ".md** (global)\n- **ok.md** (global)"},
      {"and headed so when every active rule is read",
       {{"rules/caf\xE9.md", "Be kind.\n"}},
       "read_rules",
       "{}",
       "## caf" + fffd + ".md\n\nBe kind."},
      {"the rule is read back under the name the list showed",
       {{"rules/caf\xE9.md", "Be kind.\n"}},
       "read_rules",
       "{\"filename\": \"caf\xEF\xBF\xBD.md\"}",
       "Be kind.\n"},
      {"a rule in Latin-1 is read with U+FFFD, not called missing",
       {{"rules/latin.md", "Caf\xE9 rules.\n"}},
       "read_rules",
       "{\"filename\": \"latin.md\"}",
       "Caf" + fffd + " rules.\n"},
      {"two names shown alike cannot be told apart, and the answer says so",
       {{"rules/caf\xE9.md", "one"}, {"rules/caf\xE8.md", "two"}},
       "read_rules",
       "{\"filename\": \"caf\xEF\xBF\xBD.md\"}",
       "Several files whose names are not UTF-8 are shown under that name",
       404},
      {"rules_state.json that is not UTF-8 is no list of every rule active",
       {{"rules/ok.md", "Fine.\n"}, {"rules_state.json", "{\"caf\xE9.md\": {}}"}},
       "list_rules",
       "{}",
       "rules_state.json: not valid UTF-8 (the byte at offset 5",
       -32603},
      {"nor are the rules it switched off read out",
       {{"rules/ok.md", "Fine.\n"}, {"rules_state.json", "{\"caf\xE9.md\": {}}"}},
       "read_rules",
       "{}",
       "rules_state.json: not valid UTF-8",
       -32603},
      {"a skill file name that is not UTF-8 is listed with U+FFFD",
       {{"skills/caf\xE9.md", skillFile("Cafe", "Brew slowly.")}},
       "list_skills",
       "{}",
       "- **caf" + fffd + "** \u2014 Brew slowly."},
      {"and found so by a search",
       {{"skills/caf\xE9.md", skillFile("Cafe", "Brew slowly.")}},
       "search_skills",
       "{\"query\": \"brew cafe\"}",
       "- **caf" + fffd + "** ("},
      {"the skill is read back under the slug the list showed",
       {{"skills/caf\xE9.md", skillFile("Cafe", "Brew slowly.")}},
       "read_skill",
       "{\"slug\": \"caf\xEF\xBF\xBD\"}",
       "Brew slowly."},
      {"a skill in Latin-1 is listed, not left out",
       {{"skills/latin.md", skillFile("Latin", "Caf\xE9 steps.")}},
       "list_skills",
       "{}",
       "- **latin** \u2014 Caf" + fffd + " steps."},
      {"router_config.json that is not UTF-8 is no empty list of servers",
       {{"router_config.json", kBadConfig}},
       "list_servers",
       "{}",
       "router_config.json: not valid UTF-8 (the byte at offset 20",
       -32603},
      {"nor a search that finds nothing on no servers",
       {{"router_config.json", kBadConfig}},
       "search_tools",
       "{\"query\": \"anything\"}",
       "router_config.json: not valid UTF-8",
       -32603},
      {"an injected command's output that is not UTF-8 is shown and announced",
       {},
       "vault_inject",
       R"({"command": "printf 'caf\\351 ok'; printf 'oops\\377' >&2",
           "env_vars": {"USED": "${vault:USED}"}})",
       "--- stdout (not UTF-8: what is not is shown as \uFFFD) ---\ncaf\uFFFD ok\n\n"
       "--- stderr (not UTF-8: what is not is shown as \uFFFD) ---\noops\uFFFD"},
  };
  // The rows write into these two directories. The cleanup after a row removes files only, so
  // creating them once is enough.
  std::filesystem::create_directories(store() / "rules");
  std::filesystem::create_directories(store() / "skills");
  // The injected command uses a secret, as every command vault_inject runs must.
  FakeVaultBroker broker(store() / "vault-broker.sock", [](const AnyCodable&) {
    // Every request gets the same value, whichever name it asks for; only the vault_inject row
    // refers to the vault.
    return std::optional<std::string>(R"({"status":"ok","value":"used"})");
  });
  // Started once, before any row's files exist, so each call has to answer from what is on disk at
  // that moment. Being declared after the broker, the router is also destroyed before it.
  auto router = startRouter();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Names holding a bare \xE9 need a file system that takes file names as plain bytes.
    for (const auto& [name, bytes] : c.files) writeText(store() / name, bytes);
    AnyCodable response;
    try {
      response = router->callTool(c.tool, parseJson(c.arguments));
    } catch (const std::exception& error) {
      // Recorded without ending the test, so the remaining rows still run. The `continue` skips
      // the cleanup at the end of the loop, so the files are removed here too; a rules_state.json
      // left behind would spoil later rule rows.
      ADD_FAILURE() << "no answer: " << error.what();
      for (const auto& [name, bytes] : c.files) std::filesystem::remove(store() / name);
      continue;
    }
    if (c.errorCode) {
      const auto [code, message] = errorOf(response);
      EXPECT_EQ(code, *c.errorCode);
      EXPECT_NE(message.find(c.shows), std::string::npos) << message;
    } else {
      const std::string text = resultText(response);
      EXPECT_NE(text.find(c.shows), std::string::npos) << text;
    }
    for (const auto& [name, bytes] : c.files) {
      // Showing U+FFFD must not turn into writing it: the file on disk still has to hold the bytes
      // the row wrote. Removing it then gives the next row a store without it.
      EXPECT_EQ(readFile(store() / name), bytes) << name << " was left as it was";
      std::filesystem::remove(store() / name);
    }
  }
}

// A local server that passes on text in another encoding: its tool list and its answer arrive,
// with U+FFFD for what is not UTF-8, rather than being dropped and the call left unanswered.
TEST_F(RouterNonUtf8, AServersWordsInAnotherEncodingArriveWithReplacementCharacters) {
  const std::filesystem::path script = root() / "latin_child.py";
  writeText(script, R"(import json, sys
def send(text):
    sys.stdout.buffer.write(text.encode("utf-8").replace(b"\\u00e9", b"\xe9") + b"\n")
    sys.stdout.buffer.flush()
for line in sys.stdin:
    message = json.loads(line)
    if "id" not in message:
        continue
    method, result = message["method"], {}
    if method == "initialize":
        result = {"protocolVersion": "2025-06-18", "capabilities": {"tools": {}},
                  "serverInfo": {"name": "latin", "version": "1"}}
    elif method == "tools/list":
        result = {"tools": [{"name": "say", "description": "Says caf\u00e9",
                             "inputSchema": {"type": "object"}}]}
    elif method == "tools/call":
        result = {"content": [{"type": "text", "text": "caf\u00e9 au lait"}]}
    send(json.dumps({"jsonrpc": "2.0", "id": message["id"], "result": result}))
)");
  ServerEntry entry;
  entry.command = "python3";
  entry.args = std::vector<std::string>{script.string()};
  storeManager().addServer("latin", entry);

  auto router = startRouter();
  // The tool is addressed as the server's name, two underscores and the tool's own name.
  const AnyCodable called =
      router->callTool("execute_tool", AnyCodable{{"name", "latin__say"}, {"arguments", {}}});
  EXPECT_EQ(resultText(called), "caf\uFFFD au lait");
  // The count of one shows that the tool list was kept although the description in it holds the
  // bad byte.
  const std::string used =
      resultText(router->callTool("use_server", AnyCodable{{"name", "latin"}}));
  EXPECT_NE(used.find("Its tools (1):\n- latin__say"), std::string::npos) << used;
  // Here the description itself is checked: the rest of its text survives, with U+FFFD in place of
  // the one byte.
  const std::string found =
      resultText(router->callTool("search_tools", AnyCodable{{"query", "says"}}));
  EXPECT_NE(found.find("Says caf\uFFFD"), std::string::npos) << found;
}

}  // namespace
}  // namespace varno::testing
