#pragma once

#include "Views/Shell/SectionInstaller.hpp"

namespace varno {

class MainWindowView;

// The Discover section (where the window has the registry's catalog) and the inspectors of a
// registry server and, where it has the skills' catalog, of a skill group.
class DiscoverInstaller final : public SectionInstaller {
 public:
  explicit DiscoverInstaller(MainWindowView& window);
};

}  // namespace varno
