#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Managers/Skills/AgentSkillManager.hpp"
#include "Managers/Skills/SequentialFetches.hpp"
#include "Managers/Skills/SkillStack.hpp"
#include "Managers/Support/ObserverList.hpp"
#include "VarnoControlPlane/Dispatcher.hpp"

namespace varno {

// The skills shelf: skills installed from one repository stack up automatically (from two
// skills on), the user makes, names and fills stacks of their own, and can take a skill out of
// every stack. Keeps the user's decisions and the fetched repository descriptions in
// skill-stacks.json (compact; all four members required), saved after every change; a file that
// cannot be read or decoded leaves the store empty. Lives on the main thread.
class SkillStackStore {
 public:
  // What the store asks of its neighbours.
  struct Sources {
    // The origin repository of an installed skill: owner and repository name.
    std::function<std::optional<std::pair<std::string, std::string>>(const AgentSkill&)> origin;
    // The icon of an installed skill.
    std::function<std::optional<std::string>(const AgentSkill&)> iconURL;
    // A repository's description; blocking, runs on a worker thread.
    std::function<std::optional<std::string>(const std::string& owner, const std::string& repo)>
        repoDescription;
  };

  // The assignment that takes a skill out of every stack.
  static constexpr std::string_view soloMarker = "solo:";
  static constexpr std::string_view manualPrefix = "manual:";

  // Loads the file and moves title-keyed assignments to the library's skill keys.
  SkillStackStore(std::filesystem::path fileURL, AgentSkillManager& library, Dispatcher& main,
                  Sources sources);
  SkillStackStore(const SkillStackStore&) = delete;
  SkillStackStore& operator=(const SkillStackStore&) = delete;

  // The application's store over <support folder>/skill-stacks.json, with origins and icons
  // from the shared skill catalog and repository descriptions from the shared skills client;
  // the application names its main-thread dispatcher once, before the first use of shared().
  static void configureShared(Dispatcher& dispatcher);
  static SkillStackStore& shared();

  const std::map<std::string, std::string>& manualStackNames() const { return manualStackNames_; }
  const std::map<std::string, std::string>& manualStackDescriptions() const {
    return manualStackDescriptions_;
  }
  const std::map<std::string, std::string>& assignments() const { return assignments_; }
  const std::map<std::string, std::string>& autoDescriptions() const { return autoDescriptions_; }
  const std::filesystem::path& fileURL() const { return fileURL_; }

  ObserverList::Token addObserver(ObserverList::Observer observer) {
    return observers_.add(std::move(observer));
  }
  void removeObserver(ObserverList::Token token) { observers_.remove(token); }

  // A stack the user made, as the "Add to Stack" menus list it.
  struct ManualStack {
    std::string id;
    std::string name;

    friend bool operator==(const ManualStack&, const ManualStack&) = default;
  };
  // Every stack the user made, also one without members, by name ignoring case in the user's
  // collation (equal names by id, so the order holds still).
  std::vector<ManualStack> manualStacks() const;

  // The stack the skill belongs to: its assignment, else its origin repository; nullopt when it
  // stands alone.
  std::optional<std::string> resolvedStackID(const AgentSkill& skill) const;
  std::optional<std::string> description(const std::string& stackID) const;
  // The manual name, else the last part of the id split at "/", else the id.
  std::string displayName(const std::string& stackID) const;

  struct Shelf {
    std::vector<SkillStack> stacks;
    std::vector<AgentSkill> solos;
  };
  // Stacks in the order of their first member; an automatic stack of one member is no stack
  // and its skill joins the solos, after the skills without a stack.
  Shelf shelf(const std::vector<AgentSkill>& skills);
  std::optional<SkillStack> stack(const std::string& stackID, const std::vector<AgentSkill>& skills);

  // Fetches the missing descriptions of the automatic stacks, one stack after another, each
  // stored and saved as it arrives; `done` runs on the main thread at the end.
  void refreshDescriptions(const std::vector<SkillStack>& stacks, std::function<void()> done = {});
  // Waits for the description fetches under way (their results still go through the
  // dispatcher).
  void waitForFetches() { fetches_.waitForWorkers(); }

  std::string createStack(const std::string& name, const std::optional<std::string>& description);
  // Only for a manual stack; an empty description removes the stored one, none keeps it.
  void renameStack(const std::string& stackID, const std::string& name,
                   const std::optional<std::string>& description);
  // Its members go back to their automatic stacks.
  void deleteStack(const std::string& stackID);
  void assign(const AgentSkill& skill, const std::string& stackID);
  void removeFromStack(const AgentSkill& skill);
  // Switches every library skill that shares a member's title.
  void setActive(bool active, const SkillStack& stack);
  // Moves assignments keyed by a skill's title to its key; saves only when one moved.
  void migrateKeys(const std::vector<AgentSkill>& skills);

 private:
  void load();
  void save();
  void changed();

  std::filesystem::path fileURL_;
  AgentSkillManager& library_;
  Sources sources_;
  std::map<std::string, std::string> manualStackNames_;
  std::map<std::string, std::string> manualStackDescriptions_;
  std::map<std::string, std::string> assignments_;
  std::map<std::string, std::string> autoDescriptions_;
  ObserverList observers_;
  SequentialFetches fetches_;
};

}  // namespace varno
