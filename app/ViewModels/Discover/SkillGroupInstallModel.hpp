#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Managers/Support/BackgroundWork.hpp"
#include "Managers/Support/ObserverList.hpp"
#include "Models/SkillsModels.hpp"

namespace varno {

class AgentSkillManager;
class SkillCatalog;

// The short form of an install count: below 1000 the number itself, then thousands ("1k",
// "2k", "1000k"), then millions with one decimal ("1.0m", "2.5m").
namespace SkillDiscoverBadgeText {
std::string installs(std::int64_t count);
}

// The install inspector of one skill group (a repository's listings): which listings are
// already in the library, which are ticked, and the installation of the ticked ones. An
// installation fetches the SKILL.md files on a worker, then on the main thread writes each found
// skill as a new active skill under a file name no library skill holds (so nothing is replaced),
// and records its origin and digest in the skill catalog under that name. It runs to its end
// even when another group is shown meanwhile. Main thread only.
class SkillGroupInstallModel {
 public:
  // The SKILL.md of each id found, keyed by id; blocking, runs on a worker thread.
  using FetchDetails = std::function<std::map<std::string, SkillDetail>(
      const std::string& owner, const std::string& repo, const std::vector<std::string>& ids)>;

  struct Services {
    AgentSkillManager& library;
    SkillCatalog& catalog;
    Dispatcher& dispatcher;
    FetchDetails fetchDetails;
    // The code-hosting service's web root (avatars, the repository's page); none: neither.
    std::optional<std::string> webRoot;
  };

  static constexpr std::string_view installedTag = "public-index";
  static constexpr std::string_view allInstalledText = "All skills installed";
  static constexpr std::string_view selectAllTitle = "Select all";
  static constexpr std::string_view selectNoneTitle = "None";
  static constexpr std::string_view installedText = "Installed";
  static constexpr std::string_view sourceTitle = "View source on GitHub";

  SkillGroupInstallModel(Services services, SkillGroup group);
  ~SkillGroupInstallModel();
  SkillGroupInstallModel(const SkillGroupInstallModel&) = delete;
  SkillGroupInstallModel& operator=(const SkillGroupInstallModel&) = delete;

  ObserverList::Token addObserver(ObserverList::Observer observer) {
    return observers_.add(std::move(observer));
  }
  void removeObserver(ObserverList::Token token) { observers_.remove(token); }

  const SkillGroup& group() const { return group_; }
  // Shows another group: its installable listings ticked, no progress line. The same group
  // again changes nothing.
  void setGroup(SkillGroup group);

  // A library skill has exactly the listing's name as its title.
  bool isInstalled(const SkillListing& listing) const;
  std::vector<SkillListing> installableSkills() const;
  std::vector<SkillListing> selectedInstallable() const;
  bool isSelected(const std::string& id) const { return selected_.contains(id); }
  bool installing() const { return installing_; }
  const std::optional<std::string>& progressText() const { return progressText_; }

  bool allInstalled() const { return installableSkills().empty(); }
  bool canSelectAll() const;
  bool canSelectNone() const { return !selected_.empty(); }
  // "<n> selected".
  std::string selectedText() const;
  // "<installs> installs".
  static std::string installsText(const SkillListing& listing);
  // "Installing…", else "Install" with nothing ticked, else "Install <n>".
  std::string installButtonTitle() const;
  bool installEnabled() const { return !installing_ && !selectedInstallable().empty(); }

  std::optional<std::string> avatarURL() const;
  std::optional<std::string> sourceURL() const;

  void seedSelection();
  void selectAll();
  void selectNone();
  // Ticks or unticks a listing that is not installed; nothing for an installed one.
  void toggle(const std::string& id);
  // Installs the ticked listings that are not installed; nothing when there are none.
  void installSelected();

  // Blocks until a fetch under way has handed its result to the dispatcher; whether one runs.
  void waitForFetch() { work_.waitForWorkers(); }
  bool isFetching() const { return work_.busy(); }

 private:
  void finishInstall(const SkillGroup& group, const std::vector<SkillListing>& targets,
                     const std::map<std::string, SkillDetail>& details);
  void changed() { observers_.notify(); }

  Services services_;
  SkillGroup group_;
  std::set<std::string> selected_;
  bool installing_ = false;
  std::optional<std::string> progressText_;
  ObserverList::Token libraryToken_ = 0;
  ObserverList observers_;
  // Last, so its worker is joined before anything it reports to goes away.
  BackgroundWork work_;
};

}  // namespace varno
