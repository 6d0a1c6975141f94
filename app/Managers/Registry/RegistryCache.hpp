#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Models/RegistryServer.hpp"

namespace varno {

// The last landing view of the Discover registry tab, kept in registry-landing.json in the
// application's support folder so the next start can show it at once. When it counts as fresh
// is the Discover model's call. The file is compact JSON, dates as seconds since 2001-01-01 UTC.
struct RegistryCache {
  struct Landing {
    std::vector<RegistryServer> featured;
    std::vector<RegistryServer> recent;
    std::chrono::system_clock::time_point fetchedAt;
    std::optional<std::string> featuredTitle;

    bool operator==(const Landing&) const = default;

    AnyCodable toJson() const;
    // Throws RecordDecodeError.
    static Landing fromJson(const AnyCodable& json);
  };

  // <support folder>/registry-landing.json; computing it creates the support folder.
  static std::filesystem::path fileURL();

  // Nothing for a missing, unreadable or undecodable file (which stays as it is).
  static std::optional<Landing> load();
  // Replaces the file atomically; a failure is ignored and leaves the previous file.
  static void save(const Landing& landing);
};

}  // namespace varno
