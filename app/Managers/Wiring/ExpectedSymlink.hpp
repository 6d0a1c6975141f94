#pragma once

#include <filesystem>

namespace varno {

// A link that must exist for a client to see its configuration: `link` must resolve to
// `target`. Both are absolute paths under the home folder.
struct ExpectedSymlink {
  std::filesystem::path link;
  std::filesystem::path target;

  friend bool operator==(const ExpectedSymlink&, const ExpectedSymlink&) = default;
};

}  // namespace varno
