#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Models/DiscoverItem.hpp"
#include "QuorlMCPStore/Records/AnyCodable.hpp"

namespace varno {

// One hit of the public skills search: a skill and the code-hosting repository that holds it.
// Equal and hashed over every field.
struct SkillListing {
  // The search service's identifier of the hit; "<owner>/<repo>/<skillId>" for a listing made
  // for an installed skill.
  std::string id;
  std::string owner;
  // May itself contain "/".
  std::string repo;
  // The name of the folder that holds the skill's SKILL.md in the repository.
  std::string skillId;
  std::string name;
  std::int64_t installs = 0;

  friend bool operator==(const SkillListing&, const SkillListing&) = default;

  // Members "id", "owner", "repo", "skillId", "name" (strings) and "installs" (integer).
  AnyCodable toJson() const;
  // Every member is required with its type; throws RecordDecodeError otherwise.
  static SkillListing fromJson(const AnyCodable& json, std::string_view path = "");

  // The owner and repository of a source text "owner/repo": split at "/" into at most two
  // pieces, empty pieces passed over ("/acme/tools" gives acme and tools, "acme/tools/extra"
  // gives acme and tools/extra); nullopt unless exactly two pieces result.
  static std::optional<std::pair<std::string, std::string>> ownerAndRepo(std::string_view source);
};

// The listings of one repository, shown together. Equal and hashed over every field.
struct SkillGroup {
  // "<owner>/<repo>".
  std::string id;
  std::string owner;
  std::string repo;
  std::vector<SkillListing> skills;

  friend bool operator==(const SkillGroup&, const SkillGroup&) = default;

  // The largest install count of the listings; 0 without listings.
  std::int64_t topInstalls() const;
  // "1 skill", "3 skills", "0 skills".
  std::string detail() const;

  // One group per repository, in the order the repositories are first met, each with its
  // listings in input order; nothing sorted or removed.
  static std::vector<SkillGroup> grouped(const std::vector<SkillListing>& listings);

  // Members "id", "owner", "repo" (strings) and "skills" (array of listings).
  AnyCodable toJson() const;
  static SkillGroup fromJson(const AnyCodable& json, std::string_view path = "");
};

// One skill's SKILL.md as fetched from its repository; lives only in memory.
struct SkillDetail {
  // The header's name, else the fetched path.
  std::string name;
  // The header's description, else empty.
  std::string description;
  std::optional<std::string> author;
  std::optional<std::string> version;
  // The body after the header: the text installs write and the catalog hashes.
  std::string instructions;
  // The whole file exactly as received.
  std::string raw;
  // The file's web address on the code-hosting service.
  std::optional<std::string> sourceURL;

  // What the library's copy is written from: the whole file when `raw` is the file these
  // instructions come from, so the author's description and tags come along; else the
  // instructions.
  std::string fileText() const;

  friend bool operator==(const SkillDetail&, const SkillDetail&) = default;
};

}  // namespace varno

template <>
struct std::hash<varno::SkillListing> {
  std::size_t operator()(const varno::SkillListing& listing) const noexcept;
};
template <>
struct std::hash<varno::SkillGroup> {
  std::size_t operator()(const varno::SkillGroup& group) const noexcept;
};
template <>
struct std::hash<varno::SkillDetail> {
  std::size_t operator()(const varno::SkillDetail& detail) const noexcept;
};

// Listings and groups are items of the Discover screens.
static_assert(varno::DiscoverItem<varno::SkillListing>);
static_assert(varno::DiscoverItem<varno::SkillGroup>);
