#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Managers/Skills/AgentSkillManager.hpp"
#include "Managers/Skills/SequentialFetches.hpp"
#include "Managers/Support/ObserverList.hpp"
#include "Models/SkillsModels.hpp"
#include "VarnoControlPlane/Dispatcher.hpp"

namespace varno {

// Where each skill installed from a code-hosting repository came from, and whether the
// repository now holds different instructions: per skill key the repository, the skill's id
// there, the digest of the installed instructions and of those found at the last check. Kept
// in installed-skills-meta.json (compact, dates as seconds since 2001-01-01 UTC), rewritten
// whole after every change; a file that cannot be read or decoded starts the catalog empty.
// Lives on the main thread; only the repository fetches of a refresh run on a worker.
class SkillCatalog {
 public:
  struct SkillMeta {
    std::string owner;
    std::string repo;
    std::string skillId;
    std::string installedHash;
    std::optional<std::string> latestHash;
    std::optional<std::chrono::system_clock::time_point> lastChecked;

    friend bool operator==(const SkillMeta&, const SkillMeta&) = default;

    // An update is available once a check found instructions that differ from the installed.
    bool hasUpdate() const { return latestHash && *latestHash != installedHash; }
  };

  // The current SKILL.md of a listing's skill, or nullopt; blocking, runs on a worker thread.
  using FetchDetail = std::function<std::optional<SkillDetail>(const SkillListing&)>;
  using Clock = std::function<std::chrono::system_clock::time_point()>;

  // Entries checked longer ago than this are compared with their repository again.
  static constexpr std::chrono::seconds checkTTL{86400};

  // Loads the file and, when it could be read, moves title-keyed entries to the library's keys.
  // `webRoot` is the code-hosting service's web address (owner avatars); `now` the clock.
  SkillCatalog(std::filesystem::path fileURL, std::optional<std::string> webRoot,
               AgentSkillManager& library, Dispatcher& main, FetchDetail fetchDetail,
               Clock now = {});
  SkillCatalog(const SkillCatalog&) = delete;
  SkillCatalog& operator=(const SkillCatalog&) = delete;

  // The application's catalog over <support folder>/installed-skills-meta.json, the shared skill
  // library and the shared skills client; the application names its main-thread dispatcher
  // once, before the first use of shared().
  static void configureShared(Dispatcher& dispatcher);
  static SkillCatalog& shared();

  const std::map<std::string, SkillMeta>& metas() const { return metas_; }
  const std::filesystem::path& fileURL() const { return fileURL_; }
  // How the catalog reaches a skill's repository; an update from the source fetches the same way.
  const FetchDetail& fetchDetail() const { return fetchDetail_; }

  ObserverList::Token addObserver(ObserverList::Observer observer) {
    return observers_.add(std::move(observer));
  }
  void removeObserver(ObserverList::Token token) { observers_.remove(token); }

  std::optional<SkillMeta> meta(const AgentSkill& skill) const;
  // "<web root>/<owner>.png?size=80" for a skill with an entry.
  std::optional<std::string> iconURL(const AgentSkill& skill) const;

  // Migrates keys, drops the entries of skills no longer in the library (not while the
  // library's last listing failed: its empty list says nothing), then fetches each stale entry's
  // repository one after another and records the digest it finds; `done` runs on the main
  // thread at the end.
  void refresh(const std::vector<AgentSkill>& skills, std::function<void()> done = {});
  // Waits for the fetches under way (their results still go through the dispatcher).
  void waitForFetches() { fetches_.waitForWorkers(); }
  // Moves entries keyed by a skill's title to its key; saves only when one moved.
  void migrateKeys(const std::vector<AgentSkill>& skills);
  // The entry of a skill just installed or updated from its repository: both digests of the
  // instructions, checked now.
  void recordInstall(const AgentSkill& skill, const std::string& owner, const std::string& repo,
                     const std::string& skillId, std::string_view instructions);

  // 64 lower-case hex digits of the SHA-256 of the text's UTF-8 bytes.
  static std::string sha256Hex(std::string_view text);

 private:
  void save();
  void changed();
  std::chrono::system_clock::time_point now() const;

  std::filesystem::path fileURL_;
  std::optional<std::string> webRoot_;
  AgentSkillManager& library_;
  FetchDetail fetchDetail_;
  Clock now_;
  std::map<std::string, SkillMeta> metas_;
  ObserverList observers_;
  SequentialFetches fetches_;
};

}  // namespace varno
