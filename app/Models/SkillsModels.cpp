/*
 * Carries skill listings and groups to and from JSON, gathers listings by repository, chooses the
 * text a fetched skill is written from, and hashes the three types. Decoding passes a path
 * downwards, from group to listing, so that an error can name the place it arose. Each hash folds
 * the fields in a fixed order into one seed, and those fields must stay within what the type's
 * equality compares, or equal values could hash differently.
 */
#include "Models/SkillsModels.hpp"

#include <algorithm>
#include <functional>

#include "Models/SkillFrontmatter.hpp"
#include "QuorlMCPStore/Records/RecordCoding.hpp"
#include "QuorlMCPStore/Records/RecordDecodeError.hpp"

namespace varno {
namespace {

// The old seed takes part in the mix, so the order of the calls matters and swapping two fields
// normally changes the result. The unsigned arithmetic wraps around by design of the type.
void combine(std::size_t& seed, std::size_t value) {
  seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

template <typename T>
void combineValue(std::size_t& seed, const T& value) {
  combine(seed, std::hash<T>()(value));
}

template <typename T>
void combineOptional(std::size_t& seed, const std::optional<T>& value) {
  // Presence is mixed in first, so that an absent value and a present empty one feed different
  // sequences into the seed.
  combine(seed, value.has_value());
  if (value) combineValue(seed, *value);
}

}  // namespace

AnyCodable SkillListing::toJson() const {
  return AnyCodable{{"id", id},           {"owner", owner}, {"repo", repo},
                    {"skillId", skillId}, {"name", name},   {"installs", installs}};
}

SkillListing SkillListing::fromJson(const AnyCodable& json, std::string_view path) {
  using namespace coding;
  requireObject(json, path);
  // Braced initialisers run from left to right, so with several bad members the first in this
  // order is the one reported.
  return SkillListing{requiredString(json, "id", path),   requiredString(json, "owner", path),
                      requiredString(json, "repo", path), requiredString(json, "skillId", path),
                      requiredString(json, "name", path), requiredInt64(json, "installs", path)};
}

std::optional<std::pair<std::string, std::string>> SkillListing::ownerAndRepo(
    std::string_view source) {
  // For "/acme/tools", `start` is 1 and `slash` is 5, which gives "acme" from 4 characters and
  // "tools" from position 6. A text that is empty or made of slashes stops at the next check, and
  // "acme/" stops at the empty repository.
  std::size_t start = source.find_first_not_of('/');
  if (start == std::string_view::npos) return std::nullopt;
  const std::size_t slash = source.find('/', start);
  if (slash == std::string_view::npos) return std::nullopt;
  // Everything after the owner's slash is the repository, further slashes included.
  const std::string_view repo = source.substr(slash + 1);
  if (repo.empty()) return std::nullopt;
  return std::pair{std::string(source.substr(start, slash - start)), std::string(repo)};
}

std::int64_t SkillGroup::topInstalls() const {
  // Starting at 0 also means that negative counts would never show.
  std::int64_t top = 0;
  for (const auto& listing : skills) top = std::max(top, listing.installs);
  return top;
}

std::string SkillGroup::detail() const {
  return std::to_string(skills.size()) + (skills.size() == 1 ? " skill" : " skills");
}

std::vector<SkillGroup> SkillGroup::grouped(const std::vector<SkillListing>& listings) {
  std::vector<SkillGroup> groups;
  for (const auto& listing : listings) {
    const std::string key = listing.owner + "/" + listing.repo;
    // A linear search keeps the groups in first-met order without a second index; its cost grows
    // with listings times groups.
    auto group = std::find_if(groups.begin(), groups.end(),
                              [&](const SkillGroup& known) { return known.id == key; });
    if (group == groups.end()) {
      groups.push_back({key, listing.owner, listing.repo, {}});
      // `push_back` may move the vector's storage, which invalidates `group`, so the iterator is
      // taken anew.
      group = groups.end() - 1;
    }
    group->skills.push_back(listing);
  }
  return groups;
}

AnyCodable SkillGroup::toJson() const {
  // Created as an array so that a group without listings still encodes as one, which `fromJson`
  // demands.
  AnyCodable listings = AnyCodable::array();
  for (const auto& listing : skills) listings.push_back(listing.toJson());
  return AnyCodable{{"id", id}, {"owner", owner}, {"repo", repo}, {"skills", listings}};
}

SkillGroup SkillGroup::fromJson(const AnyCodable& json, std::string_view path) {
  using namespace coding;
  requireObject(json, path);
  // The id is taken as stored and not compared with the owner and repository.
  SkillGroup group{requiredString(json, "id", path),
                   requiredString(json, "owner", path),
                   requiredString(json, "repo", path),
                   {}};
  const std::string skillsPath = memberPath(path, "skills");
  const AnyCodable& listings = requiredMember(json, "skills", path);
  if (!listings.is_array()) throw RecordDecodeError(skillsPath + " is not an array");
  for (std::size_t i = 0; i < listings.size(); ++i) {
    // The third entry is decoded under `skillsPath` followed by "[2]". An exception from one
    // listing abandons the whole group; no partial group is returned.
    group.skills.push_back(
        SkillListing::fromJson(listings[i], skillsPath + "[" + std::to_string(i) + "]"));
  }
  return group;
}

std::string SkillDetail::fileText() const {
  // Parsing `raw` again shows whether the instructions still match it. The body comes back
  // trimmed, so instructions that differ even by a final line break count as different, and then
  // they are returned without the header.
  if (!raw.empty() && SkillFrontmatter::parse(raw).body == instructions) return raw;
  return instructions;
}

}  // namespace varno

std::size_t std::hash<varno::SkillListing>::operator()(
    const varno::SkillListing& listing) const noexcept {
  std::size_t seed = 0;
  varno::combineValue(seed, listing.id);
  varno::combineValue(seed, listing.owner);
  varno::combineValue(seed, listing.repo);
  varno::combineValue(seed, listing.skillId);
  varno::combineValue(seed, listing.name);
  varno::combineValue(seed, listing.installs);
  return seed;
}

std::size_t std::hash<varno::SkillGroup>::operator()(
    const varno::SkillGroup& group) const noexcept {
  std::size_t seed = 0;
  varno::combineValue(seed, group.id);
  varno::combineValue(seed, group.owner);
  varno::combineValue(seed, group.repo);
  // Listings are folded in their order, as vector equality is also sensitive to order. This uses
  // the `std::hash<SkillListing>` specialisation, which the header declares before its use here.
  for (const auto& listing : group.skills) varno::combineValue(seed, listing);
  return seed;
}

std::size_t std::hash<varno::SkillDetail>::operator()(
    const varno::SkillDetail& detail) const noexcept {
  std::size_t seed = 0;
  varno::combineValue(seed, detail.name);
  varno::combineValue(seed, detail.description);
  // The optional fields go through `combineOptional`, the others straight through `combineValue`.
  // A field added to the struct enters equality by itself but has to be added here by hand to
  // affect the hash.
  varno::combineOptional(seed, detail.author);
  varno::combineOptional(seed, detail.version);
  varno::combineValue(seed, detail.instructions);
  varno::combineValue(seed, detail.raw);
  varno::combineOptional(seed, detail.sourceURL);
  return seed;
}
