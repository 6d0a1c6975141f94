/*
 * Fixes the JSON form of the onboarding backup manifest in both directions. One sample manifest
 * covers the optional shapes and is compared with its exact text, then parsed back and compared as
 * a value. A second test shows what parsing tolerates and which malformed inputs give no manifest
 * at all.
 */
#include <gtest/gtest.h>

#include "Managers/Onboarding/OnboardingBackupManifest.hpp"
#include "QuorlMCPStore/Text/InternetDateTime.hpp"

namespace varno {
namespace {

// Holds one example of each shape: a file that existed and one that did not, a folder entry with a
// blob and one that is a link, an unrecorded name, and a plain file where a folder belongs. The
// format version and router fields keep their defaults, which the text below shows as 2 and false.
OnboardingBackupManifest sample() {
  OnboardingBackupManifest manifest;
  manifest.createdAt = *internetDateTime::parse("2026-03-01T09:30:00Z");
  // The mode is octal here but decimal in the JSON: 0600 is 6*64 = 384, and 0755 further down is
  // 7*64 + 5*8 + 5 = 493.
  manifest.files = {{"/h/.claude.json", true, "originals/0.blob", "ab", 0600},
                    {"/h/.cursor/mcp.json", false, std::nullopt, std::nullopt, std::nullopt}};
  manifest.dirs = {{"/h/.claude/skills",
                    true,
                    {{"a/SKILL.md", "dirs/0/0.blob", "cd", std::nullopt, 0755},
                     {"b", std::nullopt, std::nullopt, "../x", std::nullopt}},
                    {"locked.md"},
                    false},
                   {"/h/.codex/skills", false, {}, {}, true}};
  return manifest;
}

// The comparison is byte for byte, so it also fixes the escaped slashes, the space before each
// colon and the blank line inside an empty array. Unset optionals, an empty unrecorded list and a
// false plainFileAtPath leave no key behind.
TEST(OnboardingBackupManifestTest, WritesTheSortedPrettyFormWithoutAbsentKeys) {
  EXPECT_EQ(sample().json(),
            R"({
  "createdAt" : "2026-03-01T09:30:00Z",
  "dirs" : [
    {
      "entries" : [
        {
          "blobName" : "dirs\/0\/0.blob",
          "mode" : 493,
          "relativePath" : "a\/SKILL.md",
          "sha256" : "cd"
        },
        {
          "relativePath" : "b",
          "symlinkTarget" : "..\/x"
        }
      ],
      "existedBefore" : true,
      "path" : "\/h\/.claude\/skills",
      "unrecorded" : [
        "locked.md"
      ]
    },
    {
      "entries" : [

      ],
      "existedBefore" : false,
      "path" : "\/h\/.codex\/skills",
      "plainFileAtPath" : true
    }
  ],
  "files" : [
    {
      "blobName" : "originals\/0.blob",
      "existedBefore" : true,
      "mode" : 384,
      "path" : "\/h\/.claude.json",
      "sha256" : "ab"
    },
    {
      "existedBefore" : false,
      "path" : "\/h\/.cursor\/mcp.json"
    }
  ],
  "formatVersion" : 2,
  "routerConfigExistedBefore" : false
})");
  // Reading the text back must restore every omitted key to the value it had in the sample.
  EXPECT_EQ(OnboardingBackupManifest::parse(sample().json()), sample());
}

TEST(OnboardingBackupManifestTest, ReadsLenientlyButNeverAMalformedManifest) {
  // An unfamiliar version number and an unknown key are both accepted. The time 10:30 at +01:00 is
  // 09:30 UTC, which is why it equals the sample's createdAt below.
  const std::string minimal =
      R"({"formatVersion": 7, "createdAt": "2026-03-01T10:30:00+01:00", "files": [],
          "routerConfigExistedBefore": true, "routerConfigSha256": "ff", "extra": [1]})";
  const auto read = OnboardingBackupManifest::parse(minimal);
  ASSERT_TRUE(read);
  EXPECT_TRUE(read->dirs.empty()) << "a missing dirs key is no folders";
  EXPECT_EQ(read->formatVersion, 7);
  EXPECT_EQ(read->createdAt, sample().createdAt);

  // In order: empty text, a top level that is not an object, no formatVersion, a time without the
  // T, seconds and zone, a file marked as existing whose blobName is null, and a folder with
  // nothing but its path.
  for (const auto* bad : {
           "",
           "[]",
           R"({"createdAt": "2026-03-01T09:30:00Z", "files": [],
                        "routerConfigExistedBefore": false})",
           R"({"formatVersion": 2, "createdAt": "2026-03-01 09:30", "files": [],
               "routerConfigExistedBefore": false})",
           R"({"formatVersion": 2, "createdAt": "2026-03-01T09:30:00Z", "files": [
               {"path": "/a", "existedBefore": true, "blobName": null}],
               "routerConfigExistedBefore": false})",
           R"({"formatVersion": 2, "createdAt": "2026-03-01T09:30:00Z", "files": [],
               "routerConfigExistedBefore": false, "dirs": [{"path": "/d"}]})",
       }) {
    EXPECT_EQ(OnboardingBackupManifest::parse(bad), std::nullopt) << bad;
  }
}

}  // namespace
}  // namespace varno
