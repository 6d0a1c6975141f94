/*
 * Exercises the rule side of StoreManager: listing the rules folder, keeping rules_state.json,
 * reading a rule's text and copying a rule into a workspace. The tests mostly put files on disk
 * directly, then compare what the store answers, writes and logs to stderr. A listing joins two
 * sources: the folder gives the names, the state file gives the flags, and a rule without an entry
 * is active and global. Failures differ by call: a refused deploy answers nothing and logs one
 * line, whereas writing over an undecodable state file throws.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "QuorlMCPStore/Store/StoreManager.hpp"
#include "StoreTestFixture.hpp"
#include "VarnoTestSupport/StderrCapture.hpp"

namespace fs = std::filesystem;

namespace varno {
namespace {

using testing::capturedLines;
using testing::captureStderr;

class StoreRulesTest : public testing::StoreTest {
 protected:
  fs::path rules() const { return root() / "rules"; }
  // Makes the folder on demand, so a test that puts no rule starts without a rules folder.
  void putRule(const std::string& name, std::string_view text = "rule text") const {
    fs::create_directories(rules());
    writeFileAtomically(rules() / name, text);
  }
  // Writes the raw text past writeRulesState, which lets a test plant broken or differently
  // formatted state.
  void putState(std::string_view text) const {
    fs::create_directories(root());
    writeFileAtomically(store_.rulesStateURL(), text);
  }
  // Only names the path. The folder stays absent until a test or a deploy creates it, so its
  // absence shows that nothing was deployed.
  fs::path workspace() const { return root_ / "project"; }
};

// --- Listing -----------------------------------------------------------------------------------

TEST_F(StoreRulesTest, ListsRuleEntriesInCodePointOrderWithTheirEditors) {
  // Hidden names are not dropped as a group: .clinerules and .cursor are listed, while .DS_Store,
  // .git, .gitignore and .localized are not. notes.txt and README.MD are left out too.
  for (const char* name : {"a.md", "B.mdc", ".clinerules", ".DS_Store", ".git", ".gitignore",
                           ".localized", "notes.txt", "README.MD", "9.md", "10.md"}) {
    putRule(name);
  }
  fs::create_directories(rules() / ".cursor");
  fs::create_directories(rules() / "nested.md");  // a folder counts like a file
  // The hidden temporary file of a rule being replaced is not a rule.
  writeFileAtomically(rules() / ".a.md.tmp-varno-1-2-3", "half");

  std::vector<std::pair<std::string, RuleEditor>> listed;
  for (const RuleInfo& rule : store_.listRules()) {
    listed.emplace_back(rule.filename, rule.editor);
    EXPECT_TRUE(rule.isActive && rule.isGlobal) << "no state means active and global";
  }
  // Plain character order, neither numeric nor case-blind: "10.md" precedes "9.md" because '1'
  // sorts before '9', and "B.mdc" precedes "a.md" because capitals sort before small letters.
  const std::vector<std::pair<std::string, RuleEditor>> expected{
      {".clinerules", RuleEditor::cline}, {".cursor", RuleEditor::cursor},
      {"10.md", RuleEditor::generic},     {"9.md", RuleEditor::generic},
      {"B.mdc", RuleEditor::cursor},      {"a.md", RuleEditor::generic},
      {"nested.md", RuleEditor::generic},
  };
  EXPECT_EQ(listed, expected);
}

TEST_F(StoreRulesTest, MissingRulesFolderListsNothingAndCreatesNothing) {
  EXPECT_TRUE(store_.listRules().empty());
  EXPECT_FALSE(fs::exists(root()));
}

TEST_F(StoreRulesTest, ListingTakesActivationFromTheStateFile) {
  putRule("a.md");
  putRule("b.md");
  // gone.md has an entry but no file, so it must not be listed. B.md differs from b.md in case
  // alone, so b.md keeps the default of both flags true.
  putState(
      R"({"a.md":{"isActive":false,"isGlobal":true},"gone.md":{"isActive":false,"isGlobal":false},"B.md":{"isActive":false,"isGlobal":false}})");
  const auto listed = store_.listRules();
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0], (RuleInfo{"a.md", RuleEditor::generic, false, true}));
  EXPECT_EQ(listed[1], (RuleInfo{"b.md", RuleEditor::generic, true, true}))
      << "state entries match the exact file name only";
}

TEST_F(StoreRulesTest, AnIncompleteStateEntryVoidsTheWholeFileWithOneLogLine) {
  putRule("a.md");
  // Only b.md lacks a flag, yet a.md's complete entry is dropped with it: a.md is listed as active
  // and global although its entry says false twice.
  putState(R"({"a.md": {"isActive": false, "isGlobal": false}, "b.md": {"isActive": false}})");
  std::vector<RuleInfo> listed;
  const auto lines = capturedLines(captureStderr([&] { listed = store_.listRules(); }));
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_TRUE(listed[0].isActive && listed[0].isGlobal);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("[StoreManager] Failed to read rules_state.json: ")) << lines[0];
}

TEST(StoreRuleEditor, InferredFromTheLowerCasedName) {
  // Several names pin down precedence and fallbacks: "my-cursor-cline.md" holds two editors' words
  // and cursor wins, "plain.MDC" is cursor by its extension alone, and "Steering.md" is kiro
  // without that word in it.
  const std::map<std::string, RuleEditor> cases{
      {"kiro-steering.md", RuleEditor::kiro}, {"my-cursor-cline.md", RuleEditor::cursor},
      {"COPILOT.md", RuleEditor::copilot},    {"plain.MDC", RuleEditor::cursor},
      {".clinerules", RuleEditor::cline},     {"Steering.md", RuleEditor::kiro},
      {"style.md", RuleEditor::generic},      {".cursorrules", RuleEditor::cursor},
  };
  for (const auto& [name, editor] : cases) {
    EXPECT_EQ(StoreManager::inferEditor(name), editor) << name;
  }
}

// --- rules_state.json --------------------------------------------------------------------------

TEST_F(StoreRulesTest, StateRoundTripInTheStoresFileForm) {
  // The flags stand in the order isActive, isGlobal. The first key has slashes and dots on
  // purpose: state keys are stored as given, not checked as file names, and each slash is written
  // escaped.
  const std::map<std::string, RuleState> state{{"b/../x.md", {true, false}},
                                               {"a.md", {false, true}}};
  store_.writeRulesState(state);
  EXPECT_EQ(readFile(store_.rulesStateURL()),
            "{\n"
            "  \"a.md\" : {\n"
            "    \"isActive\" : false,\n"
            "    \"isGlobal\" : true\n"
            "  },\n"
            "  \"b\\/..\\/x.md\" : {\n"
            "    \"isActive\" : true,\n"
            "    \"isGlobal\" : false\n"
            "  }\n"
            "}\n");
  EXPECT_EQ(store_.readRulesState(), state);

  // An empty map clears the earlier entries instead of leaving the file as it was.
  store_.writeRulesState({});
  EXPECT_TRUE(store_.readRulesState().empty());
}

TEST_F(StoreRulesTest, ReadsTheApplicationsCompactForm) {
  putState(R"({"x.md":{"isGlobal":false,"isActive":true}})");
  EXPECT_EQ(store_.readRulesState(), (std::map<std::string, RuleState>{{"x.md", {true, false}}}));
  // A write replaces the whole state: x.md is gone afterwards, not merged with y.md.
  store_.writeRulesState({{"y.md", {false, false}}});
  EXPECT_EQ(store_.readRulesState(), (std::map<std::string, RuleState>{{"y.md", {false, false}}}));
}

TEST_F(StoreRulesTest, WritingOverAStateFileThatDoesNotDecodeThrowsAndKeepsIt) {
  // In turn: an empty file, no JSON, the wrong outer type, a missing flag and a flag of the wrong
  // type. Listing treats undecodable state as none, but a write here would destroy what the file
  // holds, so it must refuse.
  for (const char* broken : {"", "not json", "[]", R"({"a.md": {"isActive": true}})",
                             R"({"a.md": {"isActive": "yes", "isGlobal": true}})"}) {
    putState(broken);
    // Caught by hand because the message matters too: it has to name the state file.
    try {
      store_.writeRulesState({{"a.md", {false, false}}});
      ADD_FAILURE() << "no error for: " << broken;
    } catch (const FileError& error) {
      EXPECT_NE(std::string(error.what()).find(store_.rulesStateURL().string()), std::string::npos)
          << error.what();
    }
    EXPECT_EQ(readFile(store_.rulesStateURL()), broken);
  }
}

TEST_F(StoreRulesTest, WritingCreatesAMissingStoreFolder) {
  // No helper ran before this, so the store's root does not exist yet and the write has to create
  // it.
  store_.writeRulesState({{"a.md", {true, true}}});
  EXPECT_EQ(store_.readRulesState().size(), 1u);
}

// --- Reading and deploying ---------------------------------------------------------------------

TEST_F(StoreRulesTest, ReadsARuleAsText) {
  putRule("style.md", "Use tabs.\n");
  EXPECT_EQ(store_.readRule("style.md"), "Use tabs.\n");
  EXPECT_EQ(store_.readRule("missing.md"), std::nullopt);
  // Neither byte is valid UTF-8 here, and each becomes one replacement character, so two bytes
  // give two.
  putRule("latin.md", "caf\xE9\xFF");
  EXPECT_EQ(store_.readRule("latin.md"), "caf\uFFFD\uFFFD") << "not UTF-8: shown, not missing";
  // A name another program made without UTF-8 is found by the name an answer shows for it,
  // unless two such names show alike.
  putRule("caf\xE9.md", "one");
  EXPECT_EQ(store_.readRule("caf\uFFFD.md"), "one");
  putRule("caf\uFFFD.md", "own");
  EXPECT_EQ(store_.readRule("caf\uFFFD.md"), "own") << "a file of exactly that name comes first";
  fs::remove(rules() / "caf\uFFFD.md");
  // With the exact name removed, the files ending in E9 and E8 both show as the requested name.
  // The answer is nothing rather than either one's text.
  putRule("caf\xE8.md", "two");
  EXPECT_EQ(store_.readRule("caf\uFFFD.md"), std::nullopt);
  fs::create_directories(rules() / ".cursor");
  EXPECT_EQ(store_.readRule(".cursor"), std::nullopt) << "a folder has no text";
}

TEST_F(StoreRulesTest, NamesThatAreNotOnePlainComponentAreNotFound) {
  putRule("style.md");
  writeFileAtomically(root() / "outside.md", "secret");
  fs::create_directories(rules() / "sub");
  writeFileAtomically(rules() / "sub" / "inner.md", "inner");
  // The files outside.md and sub/inner.md do exist, so finding nothing is due to the form of the
  // name. The last name is built with its length of 10 to keep the zero byte; cut at that byte it
  // would be "style.md", which exists.
  for (const std::string& name :
       std::vector<std::string>{"", ".", "..", "../outside.md", "sub/inner.md", "/etc/hostname",
                                std::string("style.md\0x", 10)}) {
    EXPECT_EQ(store_.readRule(name), std::nullopt) << name;
    std::optional<std::string> written;
    const auto lines = capturedLines(captureStderr(
        [&] { written = store_.deployRule(name, workspace().string(), RuleEditor::generic); }));
    EXPECT_EQ(written, std::nullopt) << name;
    EXPECT_EQ(lines.size(), 1u) << name;
  }
  EXPECT_FALSE(fs::exists(workspace())) << "nothing was deployed";
}

TEST_F(StoreRulesTest, DeploysToWhereEachEditorLooks) {
  putRule("style.md", "md rule");
  putRule("style.mdc", "mdc rule");
  struct Case {
    const char* rule;
    RuleEditor editor;
    const char* target;
  };
  // Cursor's target depends on the extension: .md becomes the single .cursorrules, .mdc keeps its
  // name under .cursor/rules. Cline and Copilot have one fixed file whatever the rule is called,
  // while kiro and generic keep the rule's name.
  const Case cases[] = {
      {"style.md", RuleEditor::cursor, ".cursorrules"},
      {"style.mdc", RuleEditor::cursor, ".cursor/rules/style.mdc"},
      {"style.md", RuleEditor::cline, ".clinerules"},
      {"style.mdc", RuleEditor::copilot, ".github/copilot-instructions.md"},
      {"style.md", RuleEditor::kiro, ".kiro/steering/style.md"},
      {"style.md", RuleEditor::generic, "style.md"},
  };
  for (const Case& c : cases) {
    // Each case gets its own workspace, not yet created, so the deploy must make every folder on
    // the way. The rule name keeps the two cursor cases apart.
    const fs::path ws = root_ / ("ws-" + std::string(rawValue(c.editor)) + "-" + c.rule);
    const auto written = store_.deployRule(c.rule, ws.string(), c.editor);
    ASSERT_EQ(written, (ws / c.target).string()) << c.rule;
    EXPECT_EQ(readFile(*written), readFile(rules() / c.rule)) << *written;
  }
}

TEST_F(StoreRulesTest, DeployReplacesTheTargetAndAnswersAnAbsolutePath) {
  putRule("style.md", "new");
  fs::create_directories(workspace());
  writeFileAtomically(workspace() / ".cursorrules", "old");
  const fs::path current = fs::current_path();
  fs::current_path(root_);
  const auto written = store_.deployRule("style.md", "project", RuleEditor::cursor);
  // The current folder belongs to the whole process, so it is restored before the ASSERT below,
  // which could leave the test early.
  fs::current_path(current);
  ASSERT_TRUE(written);
  EXPECT_EQ(*written, (workspace() / ".cursorrules").string());
  EXPECT_EQ(readFile(workspace() / ".cursorrules"), "new");

  // The trailing slash must not show up as a doubled one in the answer.
  const std::string withSlash = (root_ / "fresh").string() + "/";
  EXPECT_EQ(store_.deployRule("style.md", withSlash, RuleEditor::kiro),
            (root_ / "fresh" / ".kiro" / "steering" / "style.md").string());
}

TEST_F(StoreRulesTest, AnEmptyWorkspaceIsNoFolder) {
  putRule("style.md");
  const fs::path current = fs::current_path();
  // Were an empty workspace taken as the current folder, .clinerules would land in root_, where
  // the check below looks for it.
  fs::current_path(root_);
  std::optional<std::string> written;
  const auto lines = capturedLines(
      captureStderr([&] { written = store_.deployRule("style.md", "", RuleEditor::cline); }));
  fs::current_path(current);
  EXPECT_EQ(written, std::nullopt);
  EXPECT_FALSE(fs::exists(root_ / ".clinerules"));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("[StoreManager] deployRule: failed to write to ")) << lines[0];
}

TEST_F(StoreRulesTest, DeployFailuresAreLoggedAndAnswerNothing) {
  std::optional<std::string> written;
  auto lines = capturedLines(captureStderr([&] {
    written = store_.deployRule("missing.md", workspace().string(), RuleEditor::generic);
  }));
  EXPECT_EQ(written, std::nullopt);
  EXPECT_EQ(lines, std::vector<std::string>{
                       "[StoreManager] deployRule: source rule \"missing.md\" not found"});

  putRule("style.md");
  // The source is found this time, so the failure comes from the write and the log line names the
  // target instead of the rule.
  fs::create_directories(workspace() / ".cursorrules");  // a folder where the file should go
  lines = capturedLines(captureStderr(
      [&] { written = store_.deployRule("style.md", workspace().string(), RuleEditor::cursor); }));
  EXPECT_EQ(written, std::nullopt);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("[StoreManager] deployRule: failed to write to \"" +
                                   (workspace() / ".cursorrules").string() + "\": "))
      << lines[0];
}

TEST_F(StoreRulesTest, DeployNeverWritesThroughALinkOutOfTheWorkspace) {
  putRule("style.md", "rule");
  const fs::path elsewhere = root_ / "elsewhere";
  fs::create_directories(elsewhere);
  fs::create_directories(workspace());
  // The Copilot file would land directly in the linked folder, the kiro one in a steering folder
  // below it, so both depths are covered.
  fs::create_directory_symlink(elsewhere, workspace() / ".github");
  fs::create_directory_symlink(elsewhere, workspace() / ".kiro");

  const auto lines = capturedLines(captureStderr([&] {
    EXPECT_EQ(store_.deployRule("style.md", workspace().string(), RuleEditor::copilot),
              std::nullopt);
    EXPECT_EQ(store_.deployRule("style.md", workspace().string(), RuleEditor::kiro), std::nullopt);
  }));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0].starts_with("[StoreManager] deployRule: failed to write to \"" +
                                   (workspace() / ".github" / "copilot-instructions.md").string()))
      << lines[0];
  // Not even an empty steering folder may be left behind the link.
  EXPECT_TRUE(fs::is_empty(elsewhere));

  // A link that stays inside the workspace is fine, and so is a workspace that is itself a link.
  fs::create_directories(workspace() / "shared");
  // What counts is where the link leads: the target resolves to shared/rules, still within the
  // workspace.
  fs::create_directory_symlink(workspace() / "shared", workspace() / ".cursor");
  putRule("style.mdc", "mdc rule");
  EXPECT_TRUE(store_.deployRule("style.mdc", workspace().string(), RuleEditor::cursor));
  EXPECT_EQ(readFile(workspace() / "shared" / "rules" / "style.mdc"), "mdc rule");
  const fs::path linkedWorkspace = root_ / "linked-project";
  fs::create_directory_symlink(workspace(), linkedWorkspace);
  // The answer keeps the workspace path as the caller spelled it, through the link, though the
  // file lands in the real folder.
  EXPECT_EQ(store_.deployRule("style.md", linkedWorkspace.string(), RuleEditor::cline),
            (linkedWorkspace / ".clinerules").string());
  EXPECT_EQ(readFile(workspace() / ".clinerules"), "rule");
}

}  // namespace
}  // namespace varno
