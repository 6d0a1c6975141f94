#pragma once

#include "ViewModels/Shell/AppIconChoice.hpp"

namespace varno {

// Sets the icon the desktop shows for the running application: automatic goes back to the
// installed icon, light and dark show that artwork.
class AppIconApplier {
 public:
  virtual ~AppIconApplier() = default;
  virtual void apply(AppIconChoice choice) = 0;
};

}  // namespace varno
