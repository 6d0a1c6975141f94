#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace varno {

// File names are bytes, and another program may have made one that is not UTF-8. An answer
// shows such a name through decodeUtf8Lossy (each ill-formed sequence a U+FFFD), and the agent
// names the file back as it was shown: this finds the file again.
struct ShownFileName {
  // The entry's name as it is on disk; nullopt when no entry, or more than one, is shown so.
  std::optional<std::string> name;
  // Several entries whose names are not UTF-8 are shown as `shown`: which one was meant cannot
  // be told.
  bool ambiguous = false;

  // The entry of `folder` that an answer showed as `shown` + `suffix` (a skill's slug names
  // <slug>.md): the entry of exactly that name when there is one; else, when `shown` holds a
  // U+FFFD, the one entry whose name is not UTF-8 and is shown so. The name found is given
  // without `suffix`. A `shown` that is not one plain path component finds nothing. Never
  // throws (a folder that cannot be listed finds nothing).
  static ShownFileName find(const std::filesystem::path& folder, const std::string& shown,
                            std::string_view suffix = {});
};

}  // namespace varno
