#pragma once

#include <filesystem>
#include <set>
#include <utility>

// The record of the folders and links the application made in the user's folders (a client's
// skills folder, the plug-in folder): a line inside a file cannot tell who made a folder, since
// any copy of it carries the same line, and only what the application made may be taken away as
// its own. Written at the moment each is made, one line each in
// <home>/.agent/backups/entries-made.txt: "folder\t<absolute path>" or
// "link\t<absolute path>\t<destination as written>". Only entries inside the home folder are
// recorded (the record lives there too); what the record does not name is the user's.
namespace varno::MadeEntries {

std::filesystem::path recordFile(const std::filesystem::path& home);

// Adds a folder the application has just created. Throws FileError when the record cannot be
// written; the folder then counts as the user's and is kept, which loses nothing.
void recordFolder(const std::filesystem::path& home, const std::filesystem::path& folder);
// Adds a link the application has just created, with its destination as written; throws as
// recordFolder does.
void recordLink(const std::filesystem::path& home, const std::filesystem::path& link,
                const std::filesystem::path& destination);

// Everything ever recorded, whether it is still there or not. Paths are absolute and
// standardised; a link's destination is made absolute against the link's folder.
struct Recorded {
  std::set<std::filesystem::path> folders;
  std::set<std::pair<std::filesystem::path, std::filesystem::path>> links;
};
Recorded recorded(const std::filesystem::path& home);

}  // namespace varno::MadeEntries
