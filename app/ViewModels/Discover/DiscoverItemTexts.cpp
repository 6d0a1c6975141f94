/*
 * Turns registry servers, skill groups and landing state into the short strings and pills shown
 * for them. An empty optional means there is nothing to draw, so callers need no checks of their
 * own for missing fields. The two URL builders share a pair of helpers: one settles the trailing
 * slash of the web root, the other refuses names that could alter the path. No state is kept
 * between calls.
 */
#include "ViewModels/Discover/DiscoverItemTexts.hpp"

#include <algorithm>

#include "Managers/Support/RelativeTime.hpp"

namespace varno::DiscoverItemTexts {
namespace {

// A name that can stand as one component of a web path without changing where it points.
bool discoverPlainName(std::string_view name) {
  // As a path component "." or ".." would be resolved as a step within the path, not as a name.
  if (name.empty() || name == "." || name == "..") return false;
  // Explicit ASCII ranges keep the answer independent of the locale. "/", "?", "#" and "%" all
  // fail, so the URL builders can join names without escaping them.
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '.';
  });
}

// The result ends in a slash whether or not the setting did, so callers append the first component
// directly.
std::optional<std::string> discoverWebRoot(const std::optional<std::string>& webRoot) {
  if (!webRoot || webRoot->empty()) return std::nullopt;
  std::string root = *webRoot;
  if (!root.ends_with('/')) root += '/';
  return root;
}

}  // namespace

std::optional<std::string> authorLine(const RegistryServer& server) {
  if (server.author.empty()) return std::nullopt;
  return "from " + server.author;
}

std::optional<std::string> versionLine(const RegistryServer& server) {
  if (server.version.empty()) return std::nullopt;
  return "v" + server.version;
}

std::optional<DiscoverPill> serverBadge(const RegistryServer& server, bool isInstalled) {
  if (isInstalled) return DiscoverPill{"Installed", "checkmark.circle.fill", DiscoverTint::green};
  if (server.isRemoteOnly) return DiscoverPill{"Remote", "cloud", DiscoverTint::secondary};
  // A server without a package, or whose variables are all optional, falls through to no pill.
  if (server.package && std::any_of(server.package->env.begin(), server.package->env.end(),
                                    [](const EnvRequirement& env) { return env.isRequired; })) {
    return DiscoverPill{"Needs keys", "key", DiscoverTint::orange};
  }
  return std::nullopt;
}

std::vector<DiscoverPill> groupBadges(const SkillGroup& group, std::int64_t installed) {
  const auto count = static_cast<std::int64_t>(group.skills.size());
  if (installed == count) return {{"All installed", "checkmark.circle.fill", DiscoverTint::green}};
  std::vector<DiscoverPill> pills;
  // With 2 of 5 installed the pills are "2/5" and then the group's detail; with 0 of 5 only the
  // detail remains.
  if (installed >= 1) {
    pills.push_back({std::to_string(installed) + "/" + std::to_string(count), "checkmark.circle",
                     DiscoverTint::green});
  }
  pills.push_back({group.detail(), "square.stack.3d.up", DiscoverTint::secondary});
  return pills;
}

std::optional<std::string> ownerAvatarURL(const std::optional<std::string>& webRoot,
                                          std::string_view owner) {
  const auto root = discoverWebRoot(webRoot);
  if (!root || !discoverPlainName(owner)) return std::nullopt;
  return *root + std::string(owner) + ".png?size=80";
}

std::optional<std::string> repositoryPageURL(const std::optional<std::string>& webRoot,
                                             std::string_view owner, std::string_view repo) {
  const auto root = discoverWebRoot(webRoot);
  if (!root || !discoverPlainName(owner) || !discoverPlainName(repo)) return std::nullopt;
  return *root + std::string(owner) + "/" + std::string(repo);
}

LandingHeader landingHeader(bool hasRefresh, bool isRefreshing,
                            const std::optional<std::chrono::system_clock::time_point>& fetchedAt,
                            std::chrono::system_clock::time_point now) {
  LandingHeader header;
  if (!hasRefresh) return header;
  if (isRefreshing) {
    header.showsProgress = true;
    return header;
  }
  // Without a fetch time the text stays empty, but the refresh button is still offered.
  if (fetchedAt) header.updatedText = "Updated " + RelativeTime::describe(*fetchedAt, now, RelativeTime::Style::named);
  header.showsRefresh = true;
  return header;
}

}  // namespace varno::DiscoverItemTexts
