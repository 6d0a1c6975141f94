#pragma once

namespace varno {

// libcurl's process-wide set-up, done once before the first handle is made; every user of
// libcurl calls this first. Safe from any thread.
void ensureCurlGlobalInit();

}  // namespace varno
