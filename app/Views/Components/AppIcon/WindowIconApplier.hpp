#pragma once

#include "ViewModels/Shell/AppIconApplier.hpp"

namespace varno {

// Applies an icon choice to every window of the running application: "System" (and an artwork
// that cannot be loaded) shows the application's own icon, light and dark their artwork. The
// choice lasts as long as the process.
class WindowIconApplier final : public AppIconApplier {
 public:
  void apply(AppIconChoice choice) override;
};

}  // namespace varno
