/*
 * Runs the rule library against real files in a temporary home: listing, activation flags, saving,
 * deleting, restoring, exporting and deploying. The fixture gives the manager a write guard, a
 * fake trash and an after-load hook that counts re-syncs, and the tests compare the manager's list
 * with what is on disk. Most tests write rule files first and call loadRules next, because the
 * list is a snapshot of the folder. Each load gives the rules new ids, so a rule object taken
 * before a load no longer matches the list after it.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <unordered_set>

#include "Managers/Rules/SystemRuleManager.hpp"
#include "Managers/Support/AppLog.hpp"
#include "QuorlMCPStore/Records/AnyCodable.hpp"
#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "Trash/FakeTrash.hpp"
#include "VarnoTestSupport/TemporaryHomeTest.hpp"
#include "VarnoTestSupport/TestText.hpp"

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

namespace varno {
namespace {

class SystemRuleManagerTest : public testing::TemporaryHomeTest {
 protected:
  // The rules folder is created before the manager, so a test may write files and load at once.
  // The hook only counts its calls, which lets a test tell exactly how many re-syncs an action
  // started.
  void SetUp() override {
    TemporaryHomeTest::SetUp();
    rules_ = home_ / ".agent/rules";
    state_ = home_ / ".agent/rules_state.json";
    fs::create_directories(rules_);
    manager_ = std::make_unique<SystemRuleManager>(home_, guard_);
    manager_->setTrash(&trash_);
    manager_->setAfterLoad([this] { ++resyncs_; });
  }

  std::vector<std::string> names() const {
    std::vector<std::string> result;
    for (const auto& rule : manager_->rules()) result.push_back(rule.filename);
    return result;
  }

  // Returns a reference into the manager's list, so it must not be kept across a load. Tests that
  // need the old values afterwards copy the rule or its id first.
  const SystemRule& rule(const std::string& name) const {
    for (const auto& rule : manager_->rules()) {
      if (rule.filename == name) return rule;
    }
    throw std::runtime_error("no rule " + name);
  }

  fs::path rules_;
  fs::path state_;
  // The guard and the trash are declared before manager_, which was given both, so they are
  // destroyed after it.
  SelfWriteGuard guard_;
  testing::FakeTrash trash_;
  std::unique_ptr<SystemRuleManager> manager_;
  int resyncs_ = 0;
};

TEST_F(SystemRuleManagerTest, ListsRuleFilesSortedWithTextEstimateAndEditor) {
  // The last four names must not be listed: a wrong extension, a system file, an upper-case
  // extension and a temporary file. The name ".clinerules" is listed although it has no .md
  // ending.
  for (const auto* name : {"b.md", "A.md", ".clinerules", "notes.txt", ".DS_Store", "upper.MD",
                           ".b.md.tmp-varno-1-2-3"}) {
    testing::writeText(rules_ / name, "abcdefg hijklm");
  }
  testing::writeText(rules_ / "cursor-style.md", "");
  // Folders are skipped whatever their name, even one that ends in .md.
  fs::create_directories(rules_ / "folder.md");
  fs::create_directories(rules_ / ".hidden");

  manager_->initialLoad();
  EXPECT_THAT(names(), ElementsAre(".clinerules", "A.md", "b.md", "cursor-style.md"));
  EXPECT_EQ(rule("A.md").content, "abcdefg hijklm");
  // The text has 14 characters in two words and is estimated at 2; dividing the length by four
  // would give 3.
  EXPECT_EQ(rule("A.md").estimatedTokens, 2);
  EXPECT_EQ(rule("cursor-style.md").estimatedTokens, 0);
  EXPECT_EQ(rule(".clinerules").editor, "Cline");
  EXPECT_EQ(rule("cursor-style.md").editor, "Cursor");
  EXPECT_EQ(rule("b.md").editor, "Generic");
  EXPECT_TRUE(rule("b.md").isActive);
  EXPECT_TRUE(rule("b.md").isGlobal);
  EXPECT_EQ(resyncs_, 0) << "the first load starts no re-sync";

  // The id is copied before the reload, because the rule it comes from is replaced by that reload.
  const std::string oldID = rule("A.md").id;
  manager_->loadRules();
  EXPECT_EQ(resyncs_, 1);
  EXPECT_NE(rule("A.md").id, oldID) << "every load makes new ids";
}

TEST_F(SystemRuleManagerTest, EditorIsInferredFromTheFileName) {
  // The cases also fix the order of the tests: a name holding both "cline" and "cursor" goes to
  // Cursor. "Copilot.md" shows that case does not matter here, and "team.mdc" that the extension
  // alone is enough for Cursor.
  const std::vector<std::pair<std::string, std::string>> cases{
      {"team.mdc", "Cursor"},         {"cline-and-cursor.md", "Cursor"},
      {"Copilot.md", "Copilot"},      {"kiro.md", "Kiro"},
      {"steering-notes.md", "Kiro"},  {".cursorrules", "Cursor"},
      {"plain.md", "Generic"},
  };
  for (const auto& [name, editor] : cases) testing::writeText(rules_ / name, "x");
  manager_->loadRules();
  for (const auto& [name, editor] : cases) EXPECT_EQ(rule(name).editor, editor) << name;
}

TEST_F(SystemRuleManagerTest, ActivationComesFromTheStateFileOrDefaultsToOn) {
  testing::writeText(rules_ / "a.md", "x");
  testing::writeText(rules_ / "b.md", "x");
  testing::writeText(state_, R"({"a.md":{"isActive":false,"isGlobal":false}})");
  manager_->loadRules();
  // The entry for a.md switches both flags off, while b.md has no entry and so keeps the default.
  EXPECT_FALSE(rule("a.md").isActive);
  EXPECT_FALSE(rule("a.md").isGlobal);
  EXPECT_TRUE(rule("b.md").isActive);

  // One incomplete entry makes the whole file unreadable for the library.
  testing::writeText(state_, R"({"a.md":{"isActive":false,"isGlobal":false},"b.md":{"isActive":false}})");
  manager_->loadRules();
  for (const auto& rule : manager_->rules()) {
    EXPECT_TRUE(rule.isActive && rule.isGlobal) << rule.filename;
  }
}

TEST_F(SystemRuleManagerTest, FailedOrEmptyLoadPublishesNothingAndStartsNoResync) {
  testing::writeText(rules_ / "a.md", "x");
  manager_->loadRules();
  ASSERT_EQ(resyncs_, 1);

  // The length is passed along with two bytes that are not valid UTF-8. One unreadable rule fails
  // the whole load, so the readable a.md disappears from the list too instead of a partial list
  // being shown.
  testing::writeText(rules_ / "broken.md", std::string("\xff\xfe", 2));
  ScopedAppLogCapture capture;
  manager_->loadRules();
  EXPECT_THAT(manager_->rules(), IsEmpty());
  EXPECT_THAT(capture.lines(),
              ElementsAre(StartsWith("Failed to list rule templates in ~/.agent/rules/: ")));

  fs::remove_all(rules_);
  manager_->loadRules();
  // The capture has been open since the first failure, so its lines add up: one for the unreadable
  // file and one for the absent folder.
  EXPECT_EQ(capture.lines().size(), 2u);

  fs::create_directories(rules_);
  manager_->loadRules();
  EXPECT_THAT(manager_->rules(), IsEmpty());
  // The count is still 1 from the first load. If a failed or empty load called the hook, the
  // clients' blocks would be rewritten from an empty list.
  EXPECT_EQ(resyncs_, 1) << "neither a failure nor an empty folder rewrites the clients' blocks";
}

TEST_F(SystemRuleManagerTest, ToggleWritesEveryListedRuleCompactly) {
  for (const auto* name : {"b.md", "A.md", ".clinerules"}) testing::writeText(rules_ / name, "x");
  // The entry for gone.md has no rule file. The expected state below lacks it, because the write
  // covers the listed rules and nothing else.
  testing::writeText(state_, R"({"gone.md":{"isActive":false,"isGlobal":false}})");
  manager_->loadRules();
  int notified = 0;
  manager_->addObserver([&] { ++notified; });

  SystemRule changed = rule("A.md");
  changed.isActive = false;
  manager_->updateRule(changed);

  const std::string written = readFile(state_);
  // Both sides are parsed first, so neither key order nor white space matters in this comparison;
  // the two searches below then check that the text has no spaces or line breaks.
  EXPECT_EQ(parseJson(written), parseJson(R"({".clinerules":{"isActive":true,"isGlobal":true},
      "A.md":{"isActive":false,"isGlobal":true},"b.md":{"isActive":true,"isGlobal":true}})"));
  EXPECT_EQ(written.find(' '), std::string::npos);
  EXPECT_EQ(written.find('\n'), std::string::npos);
  EXPECT_FALSE(rule("A.md").isActive);
  EXPECT_EQ(notified, 1);
  // One call came from loadRules and the second from updateRule.
  EXPECT_EQ(resyncs_, 2) << "an activation change re-syncs the clients";
  // The manager must report its own writes to the guard, or they could not be told from edits made
  // by someone else.
  EXPECT_TRUE(guard_.isSelfCaused(state_));

  // The rule is looked up by id, not by file name: this copy still says A.md, but its id is not in
  // the list, so nothing is re-synced.
  SystemRule stranger = changed;
  stranger.id = "not-listed";
  manager_->updateRule(stranger);
  EXPECT_EQ(resyncs_, 2);
}

TEST_F(SystemRuleManagerTest, StateFileThatCannotBeDecodedIsNeverReplaced) {
  testing::writeText(rules_ / "a.md", "x");
  // Valid JSON, but the entry lacks isGlobal and so cannot be decoded. Writing the new flags over
  // it would throw away whatever the user had there, so the update must log an error and leave the
  // bytes alone.
  const std::string broken = R"({"a.md":{"isActive":false}})";
  testing::writeText(state_, broken);
  manager_->loadRules();
  ScopedAppLogCapture capture;
  SystemRule changed = rule("a.md");
  changed.isActive = false;
  manager_->updateRule(changed);
  EXPECT_EQ(readFile(state_), broken);
  EXPECT_THAT(capture.lines(), ElementsAre(StartsWith("Failed to save rules state: ")));
}

TEST_F(SystemRuleManagerTest, SaveRuleWritesTheTextAndReloads) {
  testing::writeText(rules_ / "a.md", "old");
  manager_->loadRules();
  SystemRule edited = rule("a.md");
  edited.content = "new text";
  manager_->saveRule(edited);
  EXPECT_EQ(readFile(rules_ / "a.md"), "new text");
  EXPECT_EQ(rule("a.md").content, "new text");
  // Saving ends with a reload, so the edited copy now carries an outdated id.
  EXPECT_NE(rule("a.md").id, edited.id);
  EXPECT_TRUE(guard_.isSelfCaused(rules_ / "a.md"));

  ScopedAppLogCapture capture;
  // Joined to the rules folder, this name would lead to .agent/escape.md, one level up. The save
  // has to be refused before anything is written.
  edited.filename = "../escape.md";
  manager_->saveRule(edited);
  EXPECT_FALSE(fs::exists(home_ / ".agent/escape.md"));
  EXPECT_THAT(capture.lines(), ElementsAre(StartsWith("Failed to save rule ../escape.md: ")));
}

TEST_F(SystemRuleManagerTest, DeleteTrashesTheTextOnDiskThenRemovesTheFile) {
  testing::writeText(rules_ / "a.md", "rule text");
  testing::writeText(state_, R"({"a.md":{"isActive":false,"isGlobal":true}})");
  manager_->loadRules();
  SystemRule stale = rule("a.md");
  // Changed after the load, so the list still holds "rule text" while the disk holds the newer
  // text. The trash must receive the text from the disk, or the outside edit would be lost with
  // the file.
  testing::writeText(rules_ / "a.md", "edited outside");

  // With the trash refusing its copy, the delete has to stop before the file is touched.
  trash_.accept = false;
  ScopedAppLogCapture capture;
  manager_->deleteRule(stale.id);
  EXPECT_TRUE(fs::exists(rules_ / "a.md")) << "a rule goes only once the trash holds its copy";
  EXPECT_THAT(capture.lines(), ElementsAre(StartsWith("Failed to delete rule: ")));

  trash_.accept = true;
  // The same id still works because the refused delete left the list as it was.
  manager_->deleteRule(stale.id);
  ASSERT_EQ(trash_.rules.size(), 1u);
  EXPECT_EQ(trash_.rules[0].filename, "a.md");
  EXPECT_EQ(trash_.rules[0].content, "edited outside");
  EXPECT_FALSE(trash_.rules[0].isActive);
  EXPECT_TRUE(trash_.rules[0].isGlobal);
  EXPECT_FALSE(fs::exists(rules_ / "a.md"));
  EXPECT_THAT(manager_->rules(), IsEmpty());
  // The capture already holds the failure line from the refused attempt, hence the check of the
  // last line alone.
  EXPECT_EQ(capture.lines().back(), "Deleted rule template: " + (rules_ / "a.md").string());
}

TEST_F(SystemRuleManagerTest, RestoreUsesAFreeNameAndWritesThePassedActivation) {
  testing::writeText(rules_ / "a.md", "one");
  testing::writeText(rules_ / "a-restored.md", "two");
  manager_->loadRules();
  // a.md is taken, and so is a-restored.md, so the search for a free name goes on to
  // a-restored-2.md. It sorts first because '-' comes before '.' in byte order.
  manager_->restoreRule("a.md", "three", false, false);
  EXPECT_THAT(names(), ElementsAre("a-restored-2.md", "a-restored.md", "a.md"));
  EXPECT_EQ(readFile(rules_ / "a-restored-2.md"), "three");
  EXPECT_FALSE(rule("a-restored-2.md").isActive);
  EXPECT_FALSE(rule("a-restored-2.md").isGlobal);
  EXPECT_EQ(parseJson(readFile(state_))["a-restored-2.md"],
            parseJson(R"({"isActive":false,"isGlobal":false})"));
  EXPECT_TRUE(guard_.isSelfCaused(rules_ / "a-restored-2.md"));

  // Nothing has this name yet, so it is kept unchanged.
  manager_->restoreRule(".clinerules", "x", true, true);
  EXPECT_TRUE(fs::exists(rules_ / ".clinerules"));
  // A leading dot does not start an extension, so the whole name is the stem. Otherwise a second
  // copy of such a file would be named from an empty stem. Other names are split at their last
  // dot.
  EXPECT_EQ(SystemRuleManager::splitFilename(".clinerules"),
            std::make_pair(std::string(".clinerules"), std::string()));
  EXPECT_EQ(SystemRuleManager::splitFilename("team.rules.mdc"),
            std::make_pair(std::string("team.rules"), std::string("mdc")));
}

TEST_F(SystemRuleManagerTest, ExportCopiesReplacesAndNeverHarmsTheRulesFolder) {
  testing::writeText(rules_ / "a.md", "alpha");
  testing::writeText(rules_ / "b.md", "beta");
  manager_->loadRules();
  const fs::path out = home_ / "out";
  testing::writeText(out / "a.md", "old copy");

  // Its file does not exist, and it stands between two good rules to show that one failure does
  // not stop the export. The exported names keep the order of the request, b.md before a.md.
  SystemRule missing = rule("b.md");
  missing.filename = "missing.md";
  const auto result = manager_->exportRules({rule("b.md"), missing, rule("a.md")}, out);
  EXPECT_THAT(result.exported, ElementsAre("b.md", "a.md"));
  EXPECT_THAT(result.failed, ElementsAre("missing.md"));
  EXPECT_EQ(readFile(out / "a.md"), "alpha");

  // Source and target are the same files here. Removing the old target before copying would
  // destroy the rule, so the export must notice this and still report success.
  const auto intoLibrary = manager_->exportRules(manager_->rules(), rules_);
  EXPECT_THAT(intoLibrary.exported, ElementsAre("a.md", "b.md"));
  EXPECT_THAT(intoLibrary.failed, IsEmpty());
  EXPECT_EQ(readFile(rules_ / "a.md"), "alpha");
  EXPECT_EQ(readFile(rules_ / "b.md"), "beta");
}

TEST_F(SystemRuleManagerTest, DeployWritesWhereEachEditorLooks) {
  // A .mdc rule keeps its name under .cursor/rules, while a Cursor rule with another extension
  // becomes .cursorrules. The Cline and Copilot targets have fixed names, the Kiro rule keeps its
  // name in the steering folder, and a generic rule lands in the workspace root.
  const std::vector<std::pair<std::string, std::string>> cases{
      {"style.mdc", ".cursor/rules/style.mdc"},
      {"cursor.md", ".cursorrules"},
      {"cline.md", ".clinerules"},
      {"copilot.md", ".github/copilot-instructions.md"},
      {"steering.md", ".kiro/steering/steering.md"},
      {"plain.md", "plain.md"},
  };
  for (const auto& [name, target] : cases) testing::writeText(rules_ / name, "text of " + name);
  manager_->loadRules();
  const fs::path workspace = home_ / "proj";
  // An instructions file already in the workspace is replaced, since the loop below expects the
  // rule's text there.
  testing::writeText(workspace / ".github/copilot-instructions.md", "theirs");

  ScopedAppLogCapture capture;
  for (const auto& [name, target] : cases) {
    manager_->deployRuleToWorkspace(rule(name), workspace);
    EXPECT_EQ(readFile(workspace / target), "text of " + name) << name;
    EXPECT_EQ(capture.lines().back(),
              "Successfully deployed rule to: " + (workspace / target).string());
  }

  // The ".mdc" test is case-sensitive on the name as given (such a name is never listed, but a
  // caller may pass one).
  testing::writeText(rules_ / "TEAM.MDC", "upper");
  // The rule passed in has empty content, yet the target ends up with "upper": deploying copies
  // the file on disk, not the text in the object. It also replaces the .cursorrules that cursor.md
  // left in the loop.
  manager_->deployRuleToWorkspace({"id", "TEAM.MDC", "Cursor", true, true, 0, ""}, workspace);
  EXPECT_EQ(readFile(workspace / ".cursorrules"), "upper");
}

TEST_F(SystemRuleManagerTest, DeployNeverWritesOutsideTheWorkspace) {
  testing::writeText(rules_ / "copilot.md", "text");
  manager_->loadRules();
  const fs::path workspace = home_ / "cloned";
  const fs::path elsewhere = home_ / "elsewhere";
  fs::create_directories(workspace);
  fs::create_directories(elsewhere);
  // By its spelling the target lies inside the workspace, but the link leads out of it. The check
  // therefore has to follow links and not just compare path text.
  fs::create_directory_symlink(elsewhere, workspace / ".github");

  ScopedAppLogCapture capture;
  const auto refused = manager_->deployRuleToWorkspace(rule("copilot.md"), workspace);
  EXPECT_FALSE(refused.deployed);
  EXPECT_THAT(refused.reason, HasSubstr("outside the workspace"));
  EXPECT_FALSE(fs::exists(elsewhere / "copilot-instructions.md"));
  EXPECT_THAT(capture.lines(), ElementsAre(StartsWith("Failed to deploy rule to workspace: ")));

  // Copied while the rule is still listed; the file is then removed without a reload, as when
  // someone deletes it outside the app.
  SystemRule gone = rule("copilot.md");
  fs::remove(rules_ / "copilot.md");
  const auto missing = manager_->deployRuleToWorkspace(gone, workspace);
  EXPECT_FALSE(missing.deployed);
  EXPECT_THAT(missing.reason, HasSubstr((rules_ / "copilot.md").string()));
  EXPECT_EQ(capture.lines().back(),
            "Source rule template not found at: " + (rules_ / "copilot.md").string());
}

TEST_F(SystemRuleManagerTest, DeploySaysWhetherItWrote) {
  testing::writeText(rules_ / "plain.md", "text");
  manager_->loadRules();

  const auto written = manager_->deployRuleToWorkspace(rule("plain.md"), home_ / "proj");
  EXPECT_TRUE(written.deployed);
  EXPECT_EQ(written.target, home_ / "proj/plain.md");
  EXPECT_EQ(written.reason, "");

  // A folder already where the rule's file would go: nothing can be written there.
  fs::create_directories(home_ / "taken/plain.md");
  const auto taken = manager_->deployRuleToWorkspace(rule("plain.md"), home_ / "taken");
  EXPECT_FALSE(taken.deployed);
  EXPECT_THAT(taken.reason, HasSubstr((home_ / "taken/plain.md").string()));

  // The super-user is not held back by folder permissions, so the last case would fail for it. The
  // checks above have already run by then.
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  fs::create_directories(home_ / "locked");
  fs::permissions(home_ / "locked", fs::perms::owner_read | fs::perms::owner_exec);
  const auto locked = manager_->deployRuleToWorkspace(rule("plain.md"), home_ / "locked");
  // Restored straight after the call and before the checks, so the folder is not left read-only
  // whatever they find.
  fs::permissions(home_ / "locked", fs::perms::owner_all);
  EXPECT_FALSE(locked.deployed);
  EXPECT_NE(locked.reason, "");
  EXPECT_FALSE(fs::exists(home_ / "locked/plain.md"));
}

TEST(SystemRule, EqualAndHashedByIdAlone) {
  SystemRule rule{"id-1", "a.md", "Generic", true, true, 3, "text"};
  SystemRule copy = rule;
  copy.isActive = false;
  copy.content = "changed";
  EXPECT_EQ(rule, copy);
  // The set looks up by hash first and compares afterwards, so the hash must ignore the same
  // fields that equality ignores; otherwise the changed copy would not be found.
  std::unordered_set<SystemRule> set{rule};
  EXPECT_TRUE(set.contains(copy));
  copy.id = "id-2";
  EXPECT_NE(rule, copy);
}

}  // namespace
}  // namespace varno
