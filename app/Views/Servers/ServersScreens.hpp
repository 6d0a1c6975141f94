#pragma once

namespace varno {

// The server screens: the section as a list, a grid and a ranked search; the inspector of a
// server with tools and of one without; the test-call sheet.
void registerServersScreens();

}  // namespace varno
