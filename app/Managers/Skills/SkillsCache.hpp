#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <vector>

#include "Models/SkillsModels.hpp"

namespace varno {

// The featured landing of the Discover skills tab, kept in
// <home>/.agent/skills_landing_cache.json (never AGENT_HOME) so the tab can show it at once
// after a restart. Compact JSON; every member required when read. Nothing is kept in memory.
struct SkillsCache {
  struct Landing {
    std::vector<SkillGroup> featured;
    // Stored as seconds since 2001-01-01 00:00:00 UTC.
    std::chrono::system_clock::time_point fetchedAt;

    friend bool operator==(const Landing&, const Landing&) = default;
  };

  // The landing read from the file; nullopt when it is missing, unreadable or does not decode.
  static std::optional<Landing> load();
  static std::optional<Landing> load(const std::filesystem::path& home);
  // Replaces the file; failures are dropped silently (the folder ~/.agent is never created).
  static void save(const Landing& landing);
  static void save(const Landing& landing, const std::filesystem::path& home);

  static std::filesystem::path url(const std::filesystem::path& home);
};

}  // namespace varno
