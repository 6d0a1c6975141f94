#pragma once

#include <filesystem>
#include <functional>
#include <string_view>

namespace varno {

// The user's own configuration in the store (router_config.json, the skill and rule files) is
// theirs wherever they keep it: a dotfiles manager (stow, chezmoi, yadm) links such a file from
// its own folder, and that copy must stay the file. So a link in its place is written through to
// the regular file at its end, and the link stays; a file with no link is replaced as every store
// file is (a temporary beside it, renamed over it).
//
// Varno never writes over what it could not read: when a file stands there (at the link's end)
// that is not a regular file, cannot be read, is not UTF-8 text or is not what `readable` takes
// it for, FileError is thrown naming it and nothing is written. A link whose end does not exist
// yet creates it. Everything Varno keeps for itself follows the other rule (OwnFile.hpp).
using ReadableAs = std::function<bool(std::string_view current)>;
void writeUsersFile(const std::filesystem::path& file, std::string_view data,
                    const ReadableAs& readable = {});

}  // namespace varno
