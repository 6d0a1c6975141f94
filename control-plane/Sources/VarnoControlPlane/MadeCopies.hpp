#pragma once

#include <filesystem>
#include <set>

// The record of the dated copies ("<name>.bak-<stamp>") the application and its programs made:
// a name alone cannot tell them from a copy the user made the same way, and only the
// application's own copies may ever be taken away again. One absolute path a line in
// <home>/.agent/backups/copies-made.txt, appended to by every backup writer. Only copies inside
// the home folder are recorded (the record lives there too).
namespace varno::MadeCopies {

std::filesystem::path recordFile();

// Adds the copy to the record; a failure to record is swallowed (the copy then counts as the
// user's and is never taken away, which loses nothing).
void record(const std::filesystem::path& copy);

// Every copy ever recorded, whether it is still there or not.
std::set<std::filesystem::path> recorded();

}  // namespace varno::MadeCopies
