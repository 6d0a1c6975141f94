// Store files and names another program made without UTF-8, through both built management
// servers: every call is answered, names and texts show U+FFFD, and a store file that is not
// UTF-8 is named in an error and left as it was.

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "TempHome.hpp"

namespace varno::testing {
namespace {

// The three bytes that encode U+FFFD in UTF-8. One byte that cannot be decoded is expected to show
// as one such character: a name of caf, the byte E9 and .md is listed as caf, U+FFFD and .md.
constexpr std::string_view kFffd = "\xEF\xBF\xBD";

// One call and what must come of it. A row gives the store files it relies on itself, since
// runCases puts them down before the call and takes them away after it.
struct Case {
  const char* what;
  // Files to put in place, by path under the store ("~/" for the home folder).
  std::map<std::string, std::string> files;
  const char* tool;
  // JSON text, so it has to be valid UTF-8 itself: a file whose name holds the raw byte E9 is
  // asked for with U+FFFD in its place, as a client would copy it from a listing.
  const char* arguments;
  // A result whose text holds `shows`, or, with `errorCode`, an error whose message holds it.
  std::string shows;
  // Chooses the branch in runCases: with a code the answer must be an error with exactly that
  // code, without one a result. The text in shows is searched for in both, so it may stop in the
  // middle of a message.
  std::optional<std::int64_t> errorCode = std::nullopt;
  // Files that must not exist after the call (nothing was written).
  std::vector<std::string> notWritten = {};
};

std::string skillFile(const std::string& title, const std::string& body) {
  return "<!--\ntitle: " + title + "\nactive: true\n-->\n\n" + body;
}

// Its one bad byte, E9, is at offset 20 counted from 0: the key with its quotes takes 1 to 12, the
// inner brace is 15, the quote 16 and caf 17 to 19. A case below expects that offset in the
// message.
const std::string kBadConfig = "{\"mcpServers\": {\"caf\xE9\": {\"command\": \"x\"}}}\n";

// A \x escape takes in all hex digits that follow. The E9 bytes here end where they should because
// a dot, space, quote or backslash comes next; a letter from a to f there would need the literal
// split.
std::vector<Case> cases() {
  const std::string fffd(kFffd);
  return {
      {"a rule file name that is not UTF-8 is listed with U+FFFD",
       {{"rules/caf\xE9.md", "Be kind.\n"}, {"rules/ok.md", "Fine.\n"}},
       "varno_rules_list",
       "{}",
       "Rules:\n- caf" + fffd + ".md \u2014 active, global\n- ok.md \u2014 active, global"},
      {"the rule is read back under the name the list showed",
       {{"rules/caf\xE9.md", "Be kind.\n"}},
       "varno_rule_read",
       "{\"filename\": \"caf\xEF\xBF\xBD.md\"}",
       "Be kind.\n"},
      {"a rule in Latin-1 is read with U+FFFD, not called missing",
       {{"rules/latin.md", "Caf\xE9 rules.\n"}},
       "varno_rule_read",
       "{\"filename\": \"latin.md\"}",
       "Caf" + fffd + " rules.\n"},
      {"two names shown alike cannot be told apart, and the answer says so",
       {{"rules/caf\xE9.md", "one"}, {"rules/caf\xE8.md", "two"}},
       "varno_rule_read",
       "{\"filename\": \"caf\xEF\xBF\xBD.md\"}",
       "several rule files whose names are not UTF-8",
       404},
      {"a rule whose name is not UTF-8 has no activation to store",
       {{"rules/caf\xE9.md", "Be kind.\n"}},
       "varno_rule_set_active",
       "{\"filename\": \"caf\xEF\xBF\xBD.md\", \"active\": false}",
       "is not named in UTF-8",
       -32602,
       {"rules_state.json"}},
      {"rules_state.json that is not UTF-8 is named and kept",
       {{"rules/ok.md", "Fine.\n"}, {"rules_state.json", "{\"caf\xE9.md\": {}}"}},
       "varno_rule_set_active",
       "{\"filename\": \"ok.md\", \"active\": false}",
       "rules_state.json cannot be decoded (not valid UTF-8",
       -32000},
      {"nor listed as if every rule were active",
       {{"rules/ok.md", "Fine.\n"}, {"rules_state.json", "{\"caf\xE9.md\": {}}"}},
       "varno_rules_list",
       "{}",
       "rules_state.json: not valid UTF-8 (the byte at offset 5",
       -32000},
      {"a skill file name that is not UTF-8 is listed with U+FFFD",
       {{"skills/caf\xE9.md", skillFile("Cafe", "Steps.")}},
       "varno_skills_list",
       "{}",
       "Skills:\n- caf" + fffd + " \u2014 active \u2014 Cafe"},
      {"the skill is read back under the slug the list showed",
       {{"skills/caf\xE9.md", skillFile("Cafe", "Steps.")}},
       "varno_skill_read",
       "{\"slug\": \"caf\xEF\xBF\xBD\"}",
       "Steps."},
      {"a skill in Latin-1 is listed, not left out",
       {{"skills/latin.md", skillFile("Caf\xE9", "Steps.")}},
       "varno_skills_list",
       "{}",
       "Skills:\n- latin \u2014 active \u2014 Caf" + fffd},
      {"a skill in Latin-1 is read with U+FFFD",
       {{"skills/latin.md", skillFile("Latin", "Caf\xE9 steps.")}},
       "varno_skill_read",
       "{\"slug\": \"latin\"}",
       "Caf" + fffd + " steps."},
      {"router_config.json that is not UTF-8 is no empty list",
       {{"router_config.json", kBadConfig}},
       "varno_servers_list",
       "{}",
       "router_config.json: not valid UTF-8 (the byte at offset 20",
       -32000},
      {"nor an empty dump",
       {{"router_config.json", kBadConfig}},
       "varno_router_config_dump",
       "{}",
       "router_config.json: not valid UTF-8",
       -32000},
      {"nor a count of no servers",
       {{"router_config.json", kBadConfig}},
       "varno_store_info",
       "{}",
       "router_config.json: not valid UTF-8",
       -32000},
      {"an add over it is answered, naming the file, and writes nothing",
       {{"router_config.json", kBadConfig}},
       "varno_server_add",
       "{\"name\": \"fs\", \"command\": \"x\", \"active\": false}",
       "router_config.json: it cannot be read or decoded, so it was left untouched (not valid "
       "UTF-8",
       -32000},
      {"agent_added_servers.json that is not UTF-8 stops an add, named",
       {{"agent_added_servers.json", "{\"caf\xE9\": {}}\n"}},
       "varno_server_add",
       "{\"name\": \"fs\", \"command\": \"x\", \"active\": false}",
       "agent_added_servers.json cannot be decoded (not valid UTF-8",
       -32000,
       {"router_config.json"}},
      {"a trusted-domain list that is not UTF-8 is named in the add's answer",
       {{"~/.agent/trusted_mcp_domains.json", "{\"domains\": [{\"host\": \"caf\xE9.org\"}]}"}},
       "varno_server_add",
       "{\"name\": \"notes\", \"url\": \"https://notes.example.com/mcp\"}",
       "could not understand ~/.agent/trusted_mcp_domains.json (it is not valid UTF-8)"},
  };
}

class NonUtf8Store : public TempHomeTest {
 protected:
  // Cuts the two characters of ~/ because a path library gives the tilde no meaning: joined as it
  // stands it would be a folder of that name. On POSIX the rest becomes a path byte for byte, so
  // the raw E9 is really in the file name.
  std::filesystem::path pathOf(const std::string& name) const {
    if (name.starts_with("~/")) return home() / name.substr(2);
    return store() / name;
  }

  void put(const std::map<std::string, std::string>& files) const {
    for (const auto& [name, bytes] : files) {
      std::filesystem::create_directories(pathOf(name).parent_path());
      writeText(pathOf(name), bytes);
    }
  }

  // Takes away the row's own files and also three store files a call may have written, since a
  // leftover would be input for the next case. std::filesystem::remove returns false for a missing
  // file and does not throw, so they need not exist.
  void clear(const std::map<std::string, std::string>& files) const {
    for (const auto& [name, bytes] : files) std::filesystem::remove(pathOf(name));
    std::filesystem::remove(store() / "rules_state.json");
    std::filesystem::remove(store() / "router_config.json");
    std::filesystem::remove(store() / "agent_added_servers.json");
  }

  void runCases(McpTestProcess& server, const std::string& tier) const {
    for (const Case& c : cases()) {
      SCOPED_TRACE(tier + ": " + c.what);
      put(c.files);
      AnyCodable response;
      // An exception is recorded as a failure of this case alone; the files are cleared and the
      // loop goes on, so one unanswered call does not hide the others.
      try {
        response = server.callTool(c.tool, parseJson(c.arguments));
      } catch (const std::exception& error) {
        ADD_FAILURE() << "no answer: " << error.what();
        clear(c.files);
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
      // The store files given are as they were: nothing was written over them.
      for (const auto& [name, bytes] : c.files) EXPECT_EQ(readText(pathOf(name)), bytes) << name;
      // Has to run before clear, which removes rules_state.json and router_config.json itself and
      // would make this check pass whatever the call did.
      for (const std::string& name : c.notWritten) {
        EXPECT_FALSE(std::filesystem::exists(pathOf(name))) << name;
      }
      clear(c.files);
    }
  }
};

// One process per tier serves the whole table while files come and go under it, so the expected
// answers hold only if a call looks at the store as it is then.
TEST_F(NonUtf8Store, EveryListingAndAddOfBothTiersAnswersAndShowsOrNamesWhatIsNotUtf8) {
  std::filesystem::create_directories(store() / "rules");
  std::filesystem::create_directories(store() / "skills");
  runCases(*management(), "management");
  runCases(*developer(), "developer");
}

}  // namespace
}  // namespace varno::testing
