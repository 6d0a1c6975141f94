#pragma once

#include <sys/types.h>

namespace varno {

// Kills the process groups of this process's children when this process ends, however it ends.
//
// A child dies with its parent (its parent-death signal), but what the child itself started
// does not: a server run through a shell or a package runner, or a command's background job,
// would live on after a router killed outright. So the first group watched starts a small
// reaper process of its own (not a child: it must not count among the children a stopping
// router waits for) that holds one end of a socket. Each child's group is told to it when the
// child starts and taken back once the child is reaped; when the socket closes because this
// process has gone, it kills every group it still holds and ends.
//
// The reaper is this program run anew (as children are started, without copying this process),
// which becomes the reaper before its own start-up: a fork would share every page of this
// process until one side wrote it, so each page a router writes after the fork (a rebuilt
// catalogue of thousands of tools) would be copied, and kept by the reaper.
//
// Safe from any thread. Without a reaper (it could not be started) nothing changes.
namespace GroupReaper {

// Kill `group` when this process ends, unless forgotten first.
void watch(pid_t group);

// Starts the reaper now if it has not been started, so the first watch() finds it running. For
// a process about to start children, off the path of the first one.
void prepare();

// `group` has been reaped: its id may be used again by an unrelated process.
void forget(pid_t group);

}  // namespace GroupReaper

}  // namespace varno
