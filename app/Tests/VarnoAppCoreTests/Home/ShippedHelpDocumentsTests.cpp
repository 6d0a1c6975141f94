/*
 * Installs the shipped help pages into a temporary home and runs the real varno program against
 * them. SetUp does the installing, skillTopics parses the expected ids out of the built-in skill,
 * and the test compares them with the program's listing. Each id is then read back and compared
 * with its installed page, and two searches must name the right topics.
 */
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "Managers/Home/AgentDirectoryManager.hpp"
#include "Managers/Home/BuiltInDocuments.hpp"
#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "VarnoTestSupport/TemporaryHomeTest.hpp"
#include "VarnoTestSupport/TestProgram.hpp"

namespace fs = std::filesystem;

namespace varno {
namespace {

// The documents the build ships, installed as at start-up, answer the command-line tool's three
// help commands; every topic the built-in "varno-help" skill sends agents to is among them.
class ShippedHelpDocumentsTest : public testing::TemporaryHomeTest {
 protected:
  void SetUp() override {
    AgentDirectoryManager::Options options;
    options.programsDir = fs::path(VARNO_BIN_DIR);
    options.resourcesDir = fs::path(VARNO_BIN_DIR).parent_path() / "share" / "varno";
    AgentDirectoryManager manager(home_, options);
    manager.scaffoldDirectoriesIfNeeded();
    manager.ensureBuiltInHelpDocsInstalled();
  }

  testing::CompletedRun varno(const std::vector<std::string>& arguments) const {
    return testing::runToCompletion(fs::path(VARNO_BIN_DIR) / "varno", arguments,
                                    temporaryHome_.programEnvironment());
  }

  // The topic ids the built-in skill lists under "## Available Topic IDs".
  static std::set<std::string> skillTopics() {
    std::string_view text;
    for (const auto& skill : builtin::skills()) {
      if (skill.fileName == "varno-help.md") text = skill.text;
    }
    // If the heading is gone, find returns npos and substr throws std::out_of_range, so a renamed
    // section fails the test.
    const std::string section(text.substr(text.find("## Available Topic IDs")));
    // Searching from offset 4 passes over the section's own heading. With no later heading, npos
    // keeps the rest of the text.
    const std::string list = section.substr(0, section.find("\n## ", 4));
    std::set<std::string> ids;
    // The line "- `mcp-servers`" gives mcp-servers. An id with a digit or a capital would not
    // match and would be left out.
    const std::regex item(R"(\n- `([a-z-]+)`)");
    for (auto it = std::sregex_iterator(list.begin(), list.end(), item);
         it != std::sregex_iterator(); ++it) {
      ids.insert((*it)[1]);
    }
    return ids;
  }

  fs::path installed() const { return home_ / ".agent/help/varno/app-help"; }
};

TEST_F(ShippedHelpDocumentsTest, TheThreeHelpCommandsAnswerFromTheInstalledDocuments) {
  ASSERT_TRUE(fs::exists(installed() / "manifest.json"));
  const auto expected = skillTopics();
  // The count catches items the pattern skipped, which would otherwise just shrink the expected
  // set.
  ASSERT_EQ(expected.size(), 12u);

  const auto topics = varno({"help-topics"});
  ASSERT_EQ(topics.status, 0) << topics.errors;
  std::set<std::string> listed;
  // The id ends at a space, so "- vault (" gives vault. The leading newline means the first line
  // of output is never taken as a topic.
  const std::regex line(R"(\n- ([a-z-]+) )");
  for (auto it = std::sregex_iterator(topics.output.begin(), topics.output.end(), line);
       it != std::sregex_iterator(); ++it) {
    listed.insert((*it)[1]);
  }
  EXPECT_EQ(listed, expected) << topics.output;

  for (const auto& id : expected) {
    const auto read = varno({"help-read", id});
    ASSERT_EQ(read.status, 0) << id << ": " << read.errors;
    EXPECT_EQ(read.output, readFile(installed() / (id + ".md"))) << id;
    // Written for this computer: no other platform's services.
    for (const char* foreign : {"iCloud", "CloudKit", "macOS", "Keychain", "Mac "}) {
      EXPECT_EQ(read.output.find(foreign), std::string::npos) << id << " names " << foreign;
    }
  }

  const auto search = varno({"help-search", "vault secrets"});
  ASSERT_EQ(search.status, 0) << search.errors;
  // The blank line in front requires vault to open a list, while icloud-sync below may stand on
  // any later line.
  EXPECT_NE(search.output.find("\n\n- vault ("), std::string::npos) << search.output;
  const auto sync = varno({"help-search", "sync between computers shared folder"});
  EXPECT_NE(sync.output.find("\n- icloud-sync ("), std::string::npos) << sync.output;
}

}  // namespace
}  // namespace varno
