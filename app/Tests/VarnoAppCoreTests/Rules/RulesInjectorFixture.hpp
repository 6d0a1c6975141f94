/*
 * Builds the rules injector over real rule and skill libraries in a temporary home. Work the
 * injector puts on the dispatcher waits until a test runs it, and its settings live in memory.
 */
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Managers/Rules/RulesInjector.hpp"
#include "VarnoControlPlane/InMemoryUserDefaults.hpp"
#include "VarnoControlPlane/ManualDispatcher.hpp"
#include "VarnoTestSupport/TemporaryHomeTest.hpp"

namespace varno::testing {

// Clients' folders, rules and skills under a temporary home, written through their libraries;
// Claude Code is installed, the other clients are not.
class RulesInjectorTest : public TemporaryHomeTest {
 protected:
  void SetUp() override {
    TemporaryHomeTest::SetUp();
    std::filesystem::create_directories(home_ / ".agent/rules");
    std::filesystem::create_directories(home_ / ".agent/skills");
    rules_ = std::make_unique<SystemRuleManager>(home_, guard_);
    skills_ = std::make_unique<AgentSkillManager>(home_, guard_);
    injector_ = std::make_unique<RulesInjector>(*rules_, *skills_, defaults_, dispatcher_);
    // Taken by position, so reordering the list of targets would silently pick another client.
    // Creating its base folder below is what makes it count as installed.
    claude_ = RuleTarget::all()[2];
    std::filesystem::create_directories(claude_.baseDir);
  }

  // An active global rule.
  void saveRule(const std::string& filename, const std::string& text) {
    rules_->saveRule({"", filename, "", true, true, 0, text});
  }

  // Looks only in the file's own folder, which must exist or the iterator throws. The order of the
  // results is unspecified.
  std::vector<std::filesystem::path> backupsOf(const std::filesystem::path& file) const {
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::directory_iterator(file.parent_path())) {
      if (entry.path().filename().string().starts_with(file.filename().string() + ".bak-")) {
        found.push_back(entry.path());
      }
    }
    return found;
  }

  SelfWriteGuard guard_;
  InMemoryUserDefaults defaults_;
  ManualDispatcher dispatcher_;
  std::unique_ptr<SystemRuleManager> rules_;
  std::unique_ptr<AgentSkillManager> skills_;
  // Declared after both libraries, so it is destroyed before the objects it was built on.
  std::unique_ptr<RulesInjector> injector_;
  RuleTarget claude_;
};

}  // namespace varno::testing
