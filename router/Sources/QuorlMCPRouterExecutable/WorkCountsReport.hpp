#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "QuorlMCPStore/Process/WorkCounters.hpp"

namespace varno {

// Names the file the router writes its work counts to when it ends. Only the benchmarks set it:
// they hold the router to the work a run needs (the cached tool files a first call reads, say)
// by counting, which the machine's noise cannot blur as it does a time. Unset, nothing is
// written. The counts go to that file, never to standard output, which is the client's channel.
inline constexpr char kWorkCountsFileVariable[] = "VARNO_WORK_COUNTS_FILE";

// The file the variable names, taken out of this process's environment so that no child the
// router starts inherits it (a child that is a router would write over this one's counts). Call
// before any thread starts; an empty value counts as unset.
std::optional<std::filesystem::path> takeWorkCountsFile();

// The counts as lines "<name>=<count>", one for each counter (e.g. "cached_tool_files_read=9990").
std::string workCountsText(const WorkCounters::Counts& counts);

// Replaces `file` with this process's counts so far, readable by the user alone. A file that
// cannot be written is logged, never thrown: the router's end goes on.
void writeWorkCounts(const std::filesystem::path& file);

}  // namespace varno
