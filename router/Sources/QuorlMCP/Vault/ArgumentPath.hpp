#pragma once

#include <string_view>

namespace varno::ArgumentPath {

// What a start's argument names against the folder the start runs in. For an option
// "--name=value" its value is read ("--name" alone names nothing); a word that starts with "./"
// or "../" is a relative path by its words; any other word that does not start at the root
// ("server.py", "serve", "src/index.js", a container image "ghcr.io/owner/image", a repository
// "acme/notes") names a file only when the folder holds one of that name, which only the folder
// tells (a bare word); an absolute path, "-y", an npm package ("@scope/package") or anything
// with a colon before its first slash (a url, "github:owner/repo", "git+https://…") names
// nothing there.
enum class Kind { none, relativePath, bareWord };
Kind kind(std::string_view argument);

// The part of `argument` that may name a path: an option's value, else the argument itself.
std::string_view pathPart(std::string_view argument);

}  // namespace varno::ArgumentPath
