/*
 * Turns parsed JSON replies into plain structs, checking the shape of each value before reading
 * its members and handing nested rows a path that tells where in the reply they stand.
 */
#include "Managers/Skills/SkillsWire.hpp"

#include "Models/RegistryModelCoding.hpp"

namespace varno::skillsWire {

using namespace coding;

SearchResponse::Row SearchResponse::Row::fromJson(const AnyCodable& json, std::string_view path) {
  requireObject(json, path);
  // Braces evaluate left to right, so with several bad members the first in this order, starting
  // at id, is the one that throws.
  return Row{requiredString(json, "id", path), requiredString(json, "skillId", path),
             requiredString(json, "name", path), requiredInt64(json, "installs", path),
             requiredString(json, "source", path)};
}

SearchResponse SearchResponse::fromJson(const AnyCodable& json) {
  requireObject(json, "");
  return SearchResponse{registryCoding::requiredArray<Row>(json, "skills", "")};
}

TreeResponse::Node TreeResponse::Node::fromJson(const AnyCodable& json, std::string_view path) {
  requireObject(json, path);
  return Node{requiredString(json, "path", path)};
}

TreeResponse TreeResponse::fromJson(const AnyCodable& json) {
  requireObject(json, "");
  return TreeResponse{registryCoding::requiredArray<Node>(json, "tree", "")};
}

BranchName BranchName::fromJson(const AnyCodable& json, std::string_view path) {
  requireObject(json, path);
  return BranchName{requiredString(json, "name", path)};
}

std::vector<BranchName> BranchName::listFromJson(const AnyCodable& json) {
  // An empty array passes and gives an empty list.
  if (!json.is_array()) throw RecordDecodeError("the branches reply must be an array");
  std::vector<BranchName> branches;
  for (std::size_t i = 0; i < json.size(); ++i) {
    // The path is the entry's index, "[2]" for the third; one bad entry throws and the names
    // already read are dropped.
    branches.push_back(fromJson(json[i], "[" + std::to_string(i) + "]"));
  }
  return branches;
}

RepoInfo RepoInfo::fromJson(const AnyCodable& json) {
  requireObject(json, "");
  return RepoInfo{optionalString(json, "description", "")};
}

}  // namespace varno::skillsWire
