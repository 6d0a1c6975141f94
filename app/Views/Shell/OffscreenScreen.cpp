/*
 * Describes a single screen of the given size in a temporary JSON file and names that file in the
 * platform string for Qt's offscreen plugin.
 */
#include "Views/Shell/OffscreenScreen.hpp"

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <system_error>

namespace varno {

OffscreenScreen::OffscreenScreen(int width, int height) {
  std::error_code error;
  const std::filesystem::path folder = std::filesystem::temp_directory_path(error);
  std::string name = (error ? std::filesystem::path("/tmp") : folder) / "varno-screen-XXXXXX";
  // Fills in the X's of `name` in place, so `name` is then the created file's path.
  const int fd = ::mkstemp(name.data());
  if (fd < 0) return;
  const std::string text =
      "{\"windowFrameMargins\": true, \"screens\": [{\"name\": \"Varno\", "
      "\"x\": 0, \"y\": 0, \"width\": " +
      std::to_string(width) + ", \"height\": " + std::to_string(height) +
      ", \"logicalDpi\": 96, \"logicalBaseDpi\": 96, \"dpr\": 1}]}";
  const bool written = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
  ::close(fd);
  if (!written) {
    ::unlink(name.c_str());
    return;
  }
  // Set only after a full write: an empty `file_` means plain "offscreen" and nothing to delete.
  file_ = name;
}

OffscreenScreen::~OffscreenScreen() { removeFile(); }

void OffscreenScreen::removeFile() {
  if (!file_.empty()) ::unlink(file_.c_str());
  // Makes a repeated call, such as the destructor's, do nothing.
  file_.clear();
}

std::string OffscreenScreen::platform() const {
  if (file_.empty()) return "offscreen";
  return "offscreen:configfile=" + file_.string();
}

}  // namespace varno
