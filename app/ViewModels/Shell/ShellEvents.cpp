/*
 * Built on the first call and shared by every later one.
 */
#include "ViewModels/Shell/ShellEvents.hpp"

namespace varno {

ShellEvents& ShellEvents::shared() {
  static ShellEvents events;
  return events;
}

}  // namespace varno
