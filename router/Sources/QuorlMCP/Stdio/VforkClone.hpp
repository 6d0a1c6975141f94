#pragma once

#include <sys/types.h>

namespace varno {

// Starts a process the way posix_spawn does: `entry(argument)` runs in a new process that shares
// this process's memory, on a stack of its own and with every signal blocked, while the calling
// thread waits until it has exec'd or ended. Nothing of this process is copied, and no page of it
// is copied later when one of its threads writes to it, however large it is.
//
// `entry` must end in exec or _exit, and until then may only make system calls: it runs on
// memory this process goes on using (and must be marked no_sanitize_address in a checking build,
// so the sanitizer leaves no marks of its frames in that memory). Its process exits with SIGCHLD
// to this one. Returns the new process's id, or -1 with errno set.
pid_t vforkClone(int (*entry)(void*), void* argument);

}  // namespace varno
