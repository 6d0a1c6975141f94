/*
 * Checks the value types behind skill listings: a flat list is gathered into one group per owner
 * and repository, a source text is split into those two parts, and a group survives a trip through
 * JSON. A small helper derives each listing's id from its parts, so the tests spell out only what
 * differs. They compare plain values and share no state.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Models/SkillsModels.hpp"
#include "QuorlMCPStore/Records/RecordDecodeError.hpp"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace varno {
namespace {

SkillListing listing(std::string owner, std::string repo, std::string skillId,
                     std::int64_t installs = 0) {
  // The skill id also serves as the name: ("a", "x", "one", 5) becomes id "a/x/one" with "one" in
  // both places.
  return {owner + "/" + repo + "/" + skillId, owner, repo, skillId, skillId, installs};
}

TEST(SkillGroup, GroupsListingsByRepositoryInTheOrderFirstMet) {
  EXPECT_THAT(SkillGroup::grouped({}), IsEmpty());
  const auto first = listing("a", "x", "one", 5);
  const auto second = listing("b", "y", "two", 12);
  const auto third = listing("a", "x", "three", 7);
  // The two a/x listings are not neighbours, yet must land in one group, at index 0 because a/x
  // was met first.
  const auto groups = SkillGroup::grouped({first, second, third});
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0], (SkillGroup{"a/x", "a", "x", {first, third}}));
  EXPECT_EQ(groups[1].id, "b/y");
  // The highest count, not the sum: 5 and 7 give 7.
  EXPECT_EQ(groups[0].topInstalls(), 7);
  // A listing met twice does not add up either: 12 stays 12.
  EXPECT_EQ(SkillGroup::grouped({first, second, third, second})[1].topInstalls(), 12);
  EXPECT_EQ(SkillGroup{}.topInstalls(), 0);
  EXPECT_EQ(groups[1].detail(), "1 skill");
  EXPECT_EQ(groups[0].detail(), "2 skills");
  EXPECT_EQ(SkillGroup{}.detail(), "0 skills");
  EXPECT_NE(std::hash<SkillGroup>()(groups[0]), std::hash<SkillGroup>()(groups[1]));
}

TEST(SkillListing, SourceTextGivesOwnerAndRepository) {
  using Pair = std::pair<std::string, std::string>;
  struct Case {
    std::string source;
    std::optional<Pair> expected;
  };
  // A leading slash is dropped and the split falls on the next one, so later slashes stay in the
  // repository part. Both parts must be non-empty.
  for (const auto& [source, expected] : std::vector<Case>{{"acme/tools", Pair{"acme", "tools"}},
                                                          {"/acme/tools", Pair{"acme", "tools"}},
                                                          {"acme/tools/extra",
                                                           Pair{"acme", "tools/extra"}},
                                                          {"acme", std::nullopt},
                                                          {"acme/", std::nullopt},
                                                          {"", std::nullopt},
                                                          {"//", std::nullopt}}) {
    EXPECT_EQ(SkillListing::ownerAndRepo(source), expected) << source;
  }
}

TEST(SkillGroup, JsonFormRoundTripsAndNeedsEveryMember) {
  const SkillGroup group{"a/x", "a", "x", {listing("a", "x", "one", 3)}};
  EXPECT_EQ(SkillGroup::fromJson(parseJson(group.toJson().dump())), group);
  auto missing = group.toJson();
  missing["skills"][0].erase("installs");
  EXPECT_THROW(SkillGroup::fromJson(missing), RecordDecodeError);
  auto mistyped = group.toJson();
  // The text "3" is not converted to a number.
  mistyped["skills"][0]["installs"] = "3";
  EXPECT_THROW(SkillGroup::fromJson(mistyped), RecordDecodeError);
  auto extra = group.toJson();
  // Unknown members are ignored, so JSON carrying more than the type knows still loads.
  extra["more"] = true;
  EXPECT_EQ(SkillGroup::fromJson(extra), group);
}

}  // namespace
}  // namespace varno
