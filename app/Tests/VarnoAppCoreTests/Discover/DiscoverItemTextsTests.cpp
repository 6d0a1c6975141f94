/*
 * Checks the small texts, pills and links that rows and headers show for registry servers and
 * skill groups. The functions under test turn plain values into display values, so the cases build
 * a server or a group, call one function and compare the result. An absent value stands for
 * something that is not shown at all. The current time is passed in, which keeps the relative
 * dates repeatable.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ViewModels/Discover/DiscoverItemTexts.hpp"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace varno::testing {
namespace {

using namespace DiscoverItemTexts;

EnvRequirement itemEnv(bool required) {
  return EnvRequirement{"KEY", "", required, true, std::nullopt};
}

// An absent env gives a server without a package, which differs from a package with an empty list.
// The remote endpoint and the remote-only flag are set together.
RegistryServer itemServer(std::optional<std::vector<EnvRequirement>> env, bool remoteOnly) {
  RegistryServer server;
  server.id = server.name = "a/b";
  server.title = "B";
  if (env) server.package = InstallablePackage{"npm", "b", "1", "npx", {}, *env};
  if (remoteOnly) server.remote = RemoteEndpoint{"sse", "https://b.example/sse", {}};
  server.isRemoteOnly = remoteOnly;
  return server;
}

SkillGroup itemGroup(std::size_t count) {
  SkillGroup group{"a/b", "a", "b", {}};
  for (std::size_t i = 0; i < count; ++i) {
    const std::string id = "s" + std::to_string(i);
    group.skills.push_back({"a/b/" + id, "a", "b", id, "S" + id, 1});
  }
  return group;
}

// The order of precedence is installed, then remote, then required keys. One required key among
// optional ones is enough for the keys pill; optional keys alone give none.
TEST(DiscoverItemTextsTest, AServerShowsAtMostOnePill) {
  struct Case {
    const char* name;
    RegistryServer server;
    bool installed;
    std::optional<DiscoverPill> pill;
  };
  const DiscoverPill installedPill{"Installed", "checkmark.circle.fill", DiscoverTint::green};
  const DiscoverPill remote{"Remote", "cloud", DiscoverTint::secondary};
  const DiscoverPill keys{"Needs keys", "key", DiscoverTint::orange};
  const std::vector<Case> cases{
      {"installed remote", itemServer(std::nullopt, true), true, installedPill},
      {"remote", itemServer(std::nullopt, true), false, remote},
      {"required key", itemServer(std::vector{itemEnv(false), itemEnv(true)}, false), false, keys},
      {"installed with key", itemServer(std::vector{itemEnv(true)}, false), true, installedPill},
      {"optional keys only", itemServer(std::vector{itemEnv(false)}, false), false, std::nullopt},
      {"no package", itemServer(std::nullopt, false), false, std::nullopt},
  };
  for (const auto& item : cases) {
    EXPECT_EQ(serverBadge(item.server, item.installed), item.pill) << item.name;
  }
}

// The share pill depends on the count: none installed leaves it out, some give "2/5" before the
// size, and a full group replaces both with "All installed".
TEST(DiscoverItemTextsTest, AGroupShowsItsInstalledShareAndSize) {
  const auto texts = [](const SkillGroup& group, std::int64_t installed) {
    std::vector<std::string> result;
    for (const auto& pill : groupBadges(group, installed)) result.push_back(pill.text);
    return result;
  };
  EXPECT_THAT(texts(itemGroup(1), 0), ElementsAre("1 skill"));
  EXPECT_THAT(texts(itemGroup(5), 2), ElementsAre("2/5", "5 skills"));
  EXPECT_THAT(texts(itemGroup(5), 5), ElementsAre("All installed"));
  const auto partly = groupBadges(itemGroup(5), 2);
  EXPECT_EQ(partly[0].symbol, "checkmark.circle");
  EXPECT_EQ(partly[0].tint, DiscoverTint::green);
  EXPECT_EQ(partly[1].symbol, "square.stack.3d.up");
  EXPECT_EQ(partly[1].tint, DiscoverTint::secondary);
}

// The owner becomes a path segment of the URL, so names that would change the path, start a query
// or fragment, or carry an escape give no link. A slash at the end of the root is not doubled.
TEST(DiscoverItemTextsTest, OnlyAPlainOwnerNameGivesAnAvatar) {
  const std::optional<std::string> root = "https://code.example";
  EXPECT_EQ(ownerAvatarURL(root, "acme-1.x_y"), "https://code.example/acme-1.x_y.png?size=80");
  EXPECT_EQ(ownerAvatarURL(std::string("https://code.example/"), "acme"),
            "https://code.example/acme.png?size=80");
  for (const char* owner : {"", ".", "..", "a/b", "a b", "a?b", "a#b", "%2e"}) {
    EXPECT_EQ(ownerAvatarURL(root, owner), std::nullopt) << owner;
  }
  EXPECT_EQ(ownerAvatarURL(std::nullopt, "acme"), std::nullopt);
  EXPECT_EQ(repositoryPageURL(root, "acme", "tools"), "https://code.example/acme/tools");
  // The repository name is held to a similar rule as the owner: a path that climbs up gives no
  // link.
  EXPECT_EQ(repositoryPageURL(root, "acme", "../x"), std::nullopt);
}

TEST(DiscoverItemTextsTest, RowLinesNameAuthorAndVersion) {
  RegistryServer server = itemServer(std::nullopt, false);
  EXPECT_EQ(authorLine(server), std::nullopt);
  EXPECT_EQ(versionLine(server), std::nullopt);
  server.author = "acme";
  server.version = "1.2.0";
  EXPECT_EQ(authorLine(server), "from acme");
  EXPECT_EQ(versionLine(server), "v1.2.0");
}

// Progress hides both the date and the refresh button; without a fetch date the button stands
// alone.
TEST(DiscoverItemTextsTest, ALandingHeaderShowsProgressOrItsDateAndRefresh) {
  using namespace std::chrono;
  const auto now = sys_days{year{2026} / 6 / 1} + hours(12);
  const auto fetched = std::optional(now - minutes(5));
  EXPECT_EQ(landingHeader(false, false, fetched, now), LandingHeader{});
  EXPECT_EQ(landingHeader(true, true, fetched, now), (LandingHeader{true, std::nullopt, false}));
  EXPECT_EQ(landingHeader(true, false, std::nullopt, now),
            (LandingHeader{false, std::nullopt, true}));
  EXPECT_EQ(landingHeader(true, false, fetched, now),
            (LandingHeader{false, "Updated 5 minutes ago", true}));
  // Thirty hours before noon on 1 June is 06:00 on 31 May, hence "yesterday" rather than a count
  // of hours.
  EXPECT_EQ(landingHeader(true, false, now - hours(30), now).updatedText, "Updated yesterday");
}

}  // namespace
}  // namespace varno::testing
