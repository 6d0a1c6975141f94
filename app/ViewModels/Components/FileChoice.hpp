#pragma once

#include <string>

namespace varno {

// What a file chooser asks for: its title, the kinds of file it offers as a name filter
// ("Images (*.png *.jpg)"), its confirm button ("" for the dialog's own), and, when saving, the
// proposed file name and the extension added to a name typed without one.
struct FileRequest {
  std::string title;
  std::string nameFilter;
  std::string acceptLabel;
  std::string proposedName;
  std::string defaultSuffix;
};

}  // namespace varno
