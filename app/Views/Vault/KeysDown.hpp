#pragma once

#include <vector>

namespace varno {

// The keys the window system reports down at this moment, by the code its key events carry as
// their native scan code (X11's key codes). None where it cannot tell: Wayland gives no client
// the keyboard's state outside its own windows, and offscreen there is no keyboard. Asked when
// the approval panel gets the keyboard, so a key held for another program is known as held.
std::vector<int> keysDownNow();

}  // namespace varno
