#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "Trash/FakeTrash.hpp"
#include "Managers/Support/AppLog.hpp"
#include "Managers/Rules/SystemRuleManager.hpp"
#include "QuorlMCPStore/AtomicFile.hpp"
#include "VarnoTestSupport/TemporaryHomeTest.hpp"

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace varno {
namespace {

class SystemRuleManagerTest : public testing::TemporaryHomeTest {
 protected:
  void SetUp() override {
    TemporaryHomeTest::SetUp();
    rules_ = home_ / ".agent/rules";
    fs::create_directories(rules_);
    manager_ = std::make_unique<SystemRuleManager>(home_, guard_);
    manager_->setTrash(&trash_);
    manager_->setAfterLoad([this] { ++afterLoads_; });
  }

  void write(const fs::path& file, std::string_view text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
  }

  std::vector<std::string> names() const {
    std::vector<std::string> result;
    for (const auto& rule : manager_->rules()) result.push_back(rule.filename);
    return result;
  }

  const SystemRule& rule(const std::string& name) const {
    for (const auto& rule : manager_->rules()) {
      if (rule.filename == name) return rule;
    }
    throw std::runtime_error("no rule " + name);
  }

  fs::path rules_;
  SelfWriteGuard guard_;
  testing::FakeTrash trash_;
  std::unique_ptr<SystemRuleManager> manager_;
  int afterLoads_ = 0;
};

TEST_F(SystemRuleManagerTest, ListsRuleFilesWithTheirActivation) {
  for (const auto* name : {"b.md", "a.mdc", ".clinerules", "notes.txt", ".DS_Store",
                           ".b.md.tmp-varno-1-2-3", "b.md.bak-1767225600"}) {
    write(rules_ / name, "text");
  }
  fs::create_directories(rules_ / "folder.md");
  write(home_ / ".agent/rules_state.json", R"({"b.md":{"isActive":false,"isGlobal":false}})");

  manager_->initialLoad();
  EXPECT_THAT(names(), ElementsAre(".clinerules", "a.mdc", "b.md"));
  EXPECT_FALSE(rule("b.md").isActive);
  EXPECT_FALSE(rule("b.md").isGlobal);
  EXPECT_TRUE(rule("a.mdc").isActive);
  EXPECT_EQ(rule("a.mdc").editor, RuleEditor::cursor);
  EXPECT_EQ(afterLoads_, 0);
  manager_->loadRules();
  EXPECT_EQ(afterLoads_, 1);
}

TEST_F(SystemRuleManagerTest, ListingFailureIsLoggedAndPublishesAnEmptyList) {
  write(rules_ / "a.md", "x");
  manager_->loadRules();
  fs::remove_all(rules_);
  ScopedAppLogCapture capture;
  manager_->loadRules();
  EXPECT_THAT(manager_->rules(), IsEmpty());
  EXPECT_THAT(
      capture.lines(),
      ElementsAre(::testing::StartsWith("Failed to list rule templates in ~/.agent/rules/: ")));
  EXPECT_EQ(afterLoads_, 1);
}

TEST_F(SystemRuleManagerTest, DeleteTrashesTextAndActivation) {
  write(rules_ / "a.md", "rule text");
  write(home_ / ".agent/rules_state.json", R"({"a.md":{"isActive":false,"isGlobal":true}})");
  manager_->loadRules();
  manager_->deleteRule("a.md");
  ASSERT_EQ(trash_.rules.size(), 1u);
  EXPECT_EQ(trash_.rules[0].filename, "a.md");
  EXPECT_EQ(trash_.rules[0].content, "rule text");
  EXPECT_FALSE(trash_.rules[0].isActive);
  EXPECT_TRUE(trash_.rules[0].isGlobal);
  EXPECT_FALSE(fs::exists(rules_ / "a.md"));
  EXPECT_THAT(manager_->rules(), IsEmpty());
}

TEST_F(SystemRuleManagerTest, RestoreUsesAFreeNameAndBringsBackTheActivation) {
  write(rules_ / ".clinerules", "mine");
  write(home_ / ".agent/rules_state.json", R"({".clinerules":{"isActive":true,"isGlobal":true}})");
  manager_->loadRules();
  manager_->restoreRule(".clinerules", "restored", false, false);
  EXPECT_THAT(names(), ElementsAre(".clinerules", ".clinerules-restored"));
  EXPECT_EQ(readFile(rules_ / ".clinerules-restored"), "restored");
  EXPECT_FALSE(rule(".clinerules-restored").isActive);
  EXPECT_FALSE(rule(".clinerules-restored").isGlobal);
  EXPECT_TRUE(rule(".clinerules").isActive);
  EXPECT_TRUE(guard_.isSelfCaused(rules_ / ".clinerules-restored"));
  EXPECT_TRUE(guard_.isSelfCaused(home_ / ".agent/rules_state.json"));
}

TEST_F(SystemRuleManagerTest, RestoreNeverReplacesAnUnreadableActivationFile) {
  const std::string broken = "{not json";
  write(home_ / ".agent/rules_state.json", broken);
  ScopedAppLogCapture capture;
  manager_->restoreRule("a.md", "text", false, true);
  EXPECT_TRUE(fs::exists(rules_ / "a.md"));
  EXPECT_EQ(readFile(home_ / ".agent/rules_state.json"), broken);
  EXPECT_THAT(capture.lines(), ElementsAre(::testing::HasSubstr("restored rule a.md")));
}

}  // namespace
}  // namespace varno
