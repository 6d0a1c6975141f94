#pragma once

namespace varno {

// The Discover screens: the install inspector of a local registry server (required, optional and
// vault-held keys), of a remote one, and of one already installed.
void registerDiscoverScreens();

}  // namespace varno
