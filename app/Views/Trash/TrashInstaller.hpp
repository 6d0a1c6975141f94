#pragma once

#include "Views/Shell/SectionInstaller.hpp"

namespace varno {

class MainWindowView;

// The Trash section, whose "Empty Trash" asks with the command island's own confirmation.
class TrashInstaller final : public SectionInstaller {
 public:
  explicit TrashInstaller(MainWindowView& window);
};

}  // namespace varno
