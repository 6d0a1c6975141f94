#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Models/RegistryServer.hpp"
#include "Models/SkillsModels.hpp"

namespace varno {

// The colour a Discover pill is drawn in.
enum class DiscoverTint { green, secondary, orange };

// One status pill of a Discover row or card: its text, its symbol and its colour.
struct DiscoverPill {
  std::string text;
  std::string symbol;
  DiscoverTint tint = DiscoverTint::secondary;

  friend bool operator==(const DiscoverPill&, const DiscoverPill&) = default;
};

// What the Discover rows, cards and landing sections say about their items: the lines of a
// registry server, the pills of a server and of a skill group, owner avatars, and the header of
// a landing section. Plain functions of what they are given.
namespace DiscoverItemTexts {

inline constexpr std::string_view serverFallbackSymbol = "shippingbox.fill";
inline constexpr std::string_view groupFallbackSymbol = "lightbulb";
inline constexpr std::string_view refreshSymbol = "arrow.clockwise";
inline constexpr std::string_view refreshHelp = "Refresh now";

// "from <author>", none without an author.
std::optional<std::string> authorLine(const RegistryServer& server);
// "v<version>", none without a version.
std::optional<std::string> versionLine(const RegistryServer& server);

// At most one pill: "Installed", else "Remote" for a remote-only server, else "Needs keys" when
// its package requires a variable; none otherwise.
std::optional<DiscoverPill> serverBadge(const RegistryServer& server, bool isInstalled);
// "All installed" when every listing is installed; otherwise "<installed>/<n>" when at least one
// is, then the group's "<n> skill(s)".
std::vector<DiscoverPill> groupBadges(const SkillGroup& group, std::int64_t installed);

// "<web root>/<owner>.png?size=80": none without a web root or for an owner that is not one
// plain name (empty, ".", "..", or holding anything but letters, digits, "-", "_" and ".").
std::optional<std::string> ownerAvatarURL(const std::optional<std::string>& webRoot,
                                          std::string_view owner);
// "<web root>/<owner>/<repo>", under the same rules for both names.
std::optional<std::string> repositoryPageURL(const std::optional<std::string>& webRoot,
                                             std::string_view owner, std::string_view repo);

// The trailing side of a landing section's header: nothing without a refresh action; while it
// refreshes only a progress indicator; otherwise "Updated <age>" (when the fetch time is known)
// and the refresh button.
struct LandingHeader {
  bool showsProgress = false;
  std::optional<std::string> updatedText;
  bool showsRefresh = false;

  friend bool operator==(const LandingHeader&, const LandingHeader&) = default;
};
LandingHeader landingHeader(bool hasRefresh, bool isRefreshing,
                            const std::optional<std::chrono::system_clock::time_point>& fetchedAt,
                            std::chrono::system_clock::time_point now);

}  // namespace DiscoverItemTexts

}  // namespace varno
