#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// An append-only record of lines that several processes add to: the records of what the
// application made (MadeCopies, MadeEntries). A record that cannot be written or read loses
// nothing: what it does not name counts as the user's and is kept.
namespace varno::RecordLines {

// Appends one whole line (the line feed added) with a single O_APPEND write, so lines of
// several processes never interleave; the file is made 0600 in a private folder. The record is
// Varno's own (see OwnFile.hpp): a link, FIFO or device in its place is replaced, never opened.
// A line that holds a line feed is not written. Throws FileError naming the file when the line
// cannot be written (a folder in the record's place, say).
void append(const std::filesystem::path& file, std::string_view line);

// The record's non-empty lines, in order; none when the file is missing, unreadable or anything
// but a regular file (a link is not followed).
std::vector<std::string> read(const std::filesystem::path& file);

}  // namespace varno::RecordLines
