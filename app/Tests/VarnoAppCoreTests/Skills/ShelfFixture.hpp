/*
 * Builds a small skill library on disk and joins a catalog, a stack store and a shelf model to it,
 * with repository answers and the clock supplied by the test. SetUp writes the skill files and
 * loads them before it records installs, because skills are looked up in the loaded library. Fetch
 * callbacks note what was requested, and fetched results wait in a manually run dispatcher until
 * settle applies them. The shelf model is made on first use and goes first in TearDown, ahead of
 * the stores it was built on.
 */
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Managers/Skills/SkillCatalog.hpp"
#include "Managers/Skills/SkillStackStore.hpp"
#include "Trash/FakeTrash.hpp"
#include "VarnoControlPlane/InMemoryUserDefaults.hpp"
#include "VarnoControlPlane/ManualDispatcher.hpp"
#include "VarnoTestSupport/TemporaryHomeTest.hpp"
#include "VarnoTestSupport/TestText.hpp"
#include "ViewModels/Shell/AppModel.hpp"
#include "ViewModels/Skills/SkillsShelfModel.hpp"

namespace varno::testing {

// A skill library under a temporary home with the catalog and stack store the application uses
// (origins from the catalog, repository descriptions and fetches answered by the test), and a
// window's navigation state on the skills section.
//
// The library: five skills installed from acme/tools (Alpha … Epsilon, Gamma inactive), Lone
// from solo/one, and Custom, written by hand.
class ShelfFixture : public TemporaryHomeTest {
 protected:
  void SetUp() override {
    TemporaryHomeTest::SetUp();
    support_ = home_ / "support";
    std::filesystem::create_directories(support_);
    library_ = std::make_unique<AgentSkillManager>(home_, guard_);
    // The library is handed a bare pointer, so trash_ must outlive it; being declared earlier, it
    // is destroyed later.
    library_->setTrash(&trash_);
    writeSkill("alpha", "Alpha", "Reads PDF files", {"pdf", "docs"}, true);
    writeSkill("beta", "Beta", "Writes reports", {}, true);
    writeSkill("gamma", "Gamma", "Checks spelling", {}, false);
    writeSkill("delta", "Delta", "Draws charts", {}, true);
    writeSkill("epsilon", "Epsilon", "Sends mail", {}, true);
    writeSkill("lone", "Lone", "Stands alone", {}, true);
    writeSkill("custom", "Custom", "Made by hand", {"Review Notes"}, true);
    library_->loadSkills();
    catalog_ = std::make_unique<SkillCatalog>(
        support_ / "installed-skills-meta.json", std::string("https://code.example"), *library_,
        dispatcher_,
        [this](const SkillListing& listing) -> std::optional<SkillDetail> {
          // A fetch can run while the test thread goes on, so the request list is changed under
          // the lock.
          std::lock_guard lock(mutex_);
          fetched_.push_back(listing.owner + "/" + listing.repo + "/" + listing.skillId);
          return SkillDetail{"", "", std::nullopt, std::nullopt, latestInstructions_, "raw", {}};
        },
        [this] { return now_; });
    // The recorded text equals the default latestInstructions_, so a check finds no update until a
    // test changes that string.
    for (const auto* title : {"Alpha", "Beta", "Gamma", "Delta", "Epsilon"}) {
      catalog_->recordInstall(skill(title), "acme", "tools", title, "Use it.");
    }
    catalog_->recordInstall(skill("Lone"), "solo", "one", "lone", "Use it.");
    SkillStackStore::Sources sources;
    // A skill without a catalog entry gets an empty origin: Alpha yields acme and tools, while
    // Custom, which SetUp does not record, yields none.
    sources.origin = [this](const AgentSkill& skill) {
      std::optional<std::pair<std::string, std::string>> origin;
      if (const auto meta = catalog_->meta(skill)) origin.emplace(meta->owner, meta->repo);
      return origin;
    };
    sources.iconURL = [this](const AgentSkill& skill) { return catalog_->iconURL(skill); };
    sources.repoDescription = [this](const std::string& owner, const std::string& repo) {
      std::lock_guard lock(mutex_);
      described_.push_back(owner + "/" + repo);
      return std::optional<std::string>("Tools of " + owner);
    };
    stacks_ = std::make_unique<SkillStackStore>(support_ / "skill-stacks.json", *library_,
                                                dispatcher_, sources);
    app_.setCurrentSection(AppSection::skills);
  }

  // The waits matter because the fetch callbacks use mutex_, fetched_ and described_, which are
  // declared after the stores and so destroyed before them.
  void TearDown() override {
    shelfModel_.reset();
    stacks_->waitForFetches();
    catalog_->waitForFetches();
  }

  void writeSkill(const std::string& stem, const std::string& title, const std::string& description,
                  const std::vector<std::string>& tags, bool active) {
    std::string joined;
    // The tags pdf and docs become "pdf,docs"; an empty list leaves nothing after "tags: ".
    for (const auto& tag : tags) joined += (joined.empty() ? "" : ",") + tag;
    writeText(home_ / ".agent/skills" / (stem + ".md"),
              "<!--\ntitle: " + title + "\nactive: " + (active ? "true" : "false") +
                  "\ntags: " + joined + "\n-->\n" + description + "\n");
  }

  SkillsShelfModel& shelf() {
    // Made late, so a test can change the library or the stacks before the model first sees them.
    if (!shelfModel_) {
      shelfModel_ = std::make_unique<SkillsShelfModel>(app_, *library_, *catalog_, *stacks_,
                                                       "skills.example");
    }
    return *shelfModel_;
  }

  // Returns a reference into the library's own list, so look the skill up again after the library
  // changes. An unknown title throws, which fails the test with that title in the message.
  const AgentSkill& skill(const std::string& title) const {
    for (const auto& skill : library_->skills()) {
      if (skill.title == title) return skill;
    }
    throw std::runtime_error("no skill " + title);
  }

  // Lets the fetches of every run finish and applies their results, until nothing is left.
  void settle() {
    // Waiting comes first because a finished fetch leaves its result for the dispatcher. Later
    // rounds pick up fetches started by applied results; the count is fixed at four, with no test
    // for idleness.
    for (int round = 0; round < 4; ++round) {
      catalog_->waitForFetches();
      stacks_->waitForFetches();
      dispatcher_.runPending();
    }
  }

  // The shelf as text: "name[Member …]" per stack, then the solo titles.
  std::string shelfText() {
    std::string text;
    // A stack named tools holding Alpha and Beta, followed by Lone, gives "tools[Alpha Beta]
    // Lone".
    for (const auto& entry : shelf().entries()) {
      if (!text.empty()) text += " ";
      if (entry.stack) {
        text += entry.stack->name + "[";
        for (std::size_t index = 0; index < entry.stack->skills.size(); ++index) {
          text += (index ? " " : "") + entry.stack->skills[index].title;
        }
        text += "]";
      } else {
        text += entry.skill->title;
      }
    }
    return text;
  }

  std::filesystem::path support_;
  SelfWriteGuard guard_;
  FakeTrash trash_;
  ManualDispatcher dispatcher_;
  InMemoryUserDefaults defaults_;
  // Initialised from defaults_, which therefore has to be declared above it.
  AppModel app_{defaults_};
  std::unique_ptr<AgentSkillManager> library_;
  std::unique_ptr<SkillCatalog> catalog_;
  std::unique_ptr<SkillStackStore> stacks_;
  std::unique_ptr<SkillsShelfModel> shelfModel_;
  // A fixed start, read through the catalog's clock callback; tests move it forward to make
  // entries due for a check.
  std::chrono::system_clock::time_point now_ =
      std::chrono::sys_days{std::chrono::year{2026} / 3 / 1};
  std::mutex mutex_;
  std::vector<std::string> fetched_;
  std::vector<std::string> described_;
  std::string latestInstructions_ = "Use it.";
};

}  // namespace varno::testing
