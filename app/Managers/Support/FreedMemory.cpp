#include "Managers/Support/FreedMemory.hpp"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace varno {

void returnFreedMemory() {
#if defined(__GLIBC__)
  // Every pool, not only the calling thread's, and the free pages inside them as well as their
  // ends.
  ::malloc_trim(0);
#endif
}

}  // namespace varno
