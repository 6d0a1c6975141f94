#pragma once

namespace varno {

// Whether cosmetic animations run. Off unless the program turns them on, so tests and
// screenshots see every end state at once.
class Motion {
 public:
  static bool enabled();
  static void setEnabled(bool enabled);
};

}  // namespace varno
