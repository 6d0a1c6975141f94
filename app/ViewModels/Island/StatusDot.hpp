#pragma once

namespace varno {

// The colour of a small status dot (sync bubbles, the account panel's header); the views map it
// to the theme's colours.
enum class StatusDot { secondary, green, orange, yellow };

}  // namespace varno
