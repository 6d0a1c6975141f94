#pragma once

namespace varno {

class OverlayHost;

// Puts one section into the main window: its screen, the inspectors of its items and its hooks
// into the command island. The window makes one for each section once its frame stands and
// keeps it as long as itself, so the models the section's screen reads live here.
class SectionInstaller {
 public:
  virtual ~SectionInstaller() = default;

  // Where the section's own sheets show, once the window has it.
  virtual void setOverlayHost(OverlayHost* /*overlay*/) {}
  // The window is going: the installer stops observing the shared managers before the window's
  // widgets go.
  virtual void uninstall() {}
};

}  // namespace varno
