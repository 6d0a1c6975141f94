#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varno {

// What a grant knows of the code a start runs: the files themselves, by their bytes.

// One file as a grant binds it, the one rule for the code a start runs and for what in its
// folder chooses code: "sha256:<digest>" of its bytes when it is a regular file of at most
// 1 MiB; else (larger, grown past that while read, or no regular file) its identity as no write
// can keep it ("size:<n>,changed:<ctime>,inode:<n>": the change time moves with every write and,
// unlike the modification time, no program can set it back); kDescribedFolder for a folder;
// "unreadable" when it cannot be opened; none when nothing is there. A FIFO or device is never
// opened for reading, and no more than 1 MiB and one read's worth is ever read.
inline constexpr std::string_view kDescribedFolder = "folder";
std::optional<std::string> describedCodeFile(const std::string& path);

// The files among `words` (read against `folder` when relative) that are code a program loads:
// a regular file that starts with "#!", is executable or is named as a script (.py, .js, .sh,
// .mjs, .ts, .rb, .pl, .php, .lua, .jar, …), or a folder an interpreter runs
// (__main__.py, __init__.py, package.json or index.js in it). For an option "--name=value" its
// value is read. Absolute and lexically normal, in the order of the words.
std::vector<std::string> namedCodeFiles(const std::vector<std::string>& words,
                                        const std::string& folder);

// "<path>=<describedCodeFile>" for each of `paths` that is there, sorted, each once, joined by
// "\n"; none when there is none.
std::optional<std::string> codeDigests(const std::vector<std::string>& paths);

}  // namespace varno
