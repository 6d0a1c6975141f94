#pragma once

#include "Views/Shell/SectionInstaller.hpp"

namespace varno {

class MainWindowView;

// The Servers section (where the window has the registry's catalog), the inspector of a server
// and the island's add-server form.
class ServersInstaller final : public SectionInstaller {
 public:
  explicit ServersInstaller(MainWindowView& window);
};

}  // namespace varno
