#pragma once

namespace varno {

// Gives the memory freed by a large piece of work back to the system. The allocator keeps what a
// worker thread freed in that thread's own pool, where the window's thread never reuses it: after
// the skills mirror's render of a large library the process would otherwise stay as large as the
// render was at its peak for as long as the window is open.
void returnFreedMemory();

}  // namespace varno
