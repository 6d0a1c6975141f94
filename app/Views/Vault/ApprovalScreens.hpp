#pragma once

namespace varno {

// The approval panel's screens for the screenshot mode: "panel.approval" (the verified router,
// on the "1d" stop), "panel.approval-command" (a long command and its folder) and
// "panel.approval-unverified".
void registerApprovalScreens();

}  // namespace varno
