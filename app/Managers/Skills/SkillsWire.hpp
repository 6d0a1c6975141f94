#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuorlMCPStore/Records/AnyCodable.hpp"

// The replies of the skills search service and of the code host's REST API as the skills client
// reads them. Every member listed is required unless optional; a missing or mistyped member
// fails the whole reply (RecordDecodeError), and members not listed are ignored.
namespace varno::skillsWire {

struct SearchResponse {
  struct Row {
    std::string id;
    std::string skillId;
    std::string name;
    std::int64_t installs = 0;
    // "<owner>/<repository>".
    std::string source;

    static Row fromJson(const AnyCodable& json, std::string_view path);
  };
  std::vector<Row> skills;

  static SearchResponse fromJson(const AnyCodable& json);
};

struct TreeResponse {
  struct Node {
    // A file's or folder's path from the repository root.
    std::string path;

    static Node fromJson(const AnyCodable& json, std::string_view path);
  };
  std::vector<Node> tree;

  static TreeResponse fromJson(const AnyCodable& json);
};

// The branches reply is an array of these.
struct BranchName {
  std::string name;

  static BranchName fromJson(const AnyCodable& json, std::string_view path);
  static std::vector<BranchName> listFromJson(const AnyCodable& json);
};

struct RepoInfo {
  // Absent and null both mean none.
  std::optional<std::string> description;

  static RepoInfo fromJson(const AnyCodable& json);
};

}  // namespace varno::skillsWire
