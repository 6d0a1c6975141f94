#pragma once

namespace varno {

// The feedback form's screens: new, with an image, with a refused image, after a failed send
// and after a sent report. Each is reached through the form's model, over stand-ins for the
// service and the screener: no shot sends anything.
void registerFeedbackScreens();

}  // namespace varno
