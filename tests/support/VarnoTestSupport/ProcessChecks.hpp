#pragma once

#include <sys/types.h>

#include <string>

#include "QuorlMCPStore/Files/FdIO.hpp"

namespace varno::testing {

// Reads a descriptor to its end (or its first read error), retrying interrupted reads.
std::string readAll(const UniqueFd& fd);

// The process id answers no signal: the process has ended and been reaped, or never existed.
bool processGone(pid_t pid);

// The process no longer exists at all: ended and reaped (a zombie still has its /proc entry).
bool processReaped(pid_t pid);

// The process has ended, whether or not its parent has reaped it yet.
bool processEnded(pid_t pid);

// How much of the process's own memory (its heap, stacks and other anonymous mappings) another
// process maps too, in KiB, as /proc/<pid>/smaps counts it: what a fork left shared copy-on-write.
// Nothing for a process whose memory is its own; -1 when it cannot be read.
long long sharedAnonymousKiB(pid_t pid);

}  // namespace varno::testing
