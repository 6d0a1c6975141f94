#pragma once

#include <filesystem>
#include <string>

namespace varno {

// A screen for the offscreen platform, which has no display to take one from: its own is 800 ×
// 600, smaller than the main window, which would open at its minimum there. Screenshots and the
// widget tests draw on one of a desktop's size instead. The platform reads it from a file in the
// temporary folder once, when the application starts: remove it then (a process that ends with
// _exit, as a test run in a process of its own does, would leave it behind).
class OffscreenScreen {
 public:
  static constexpr int desktopWidth = 1920;
  static constexpr int desktopHeight = 1200;

  OffscreenScreen(int width = desktopWidth, int height = desktopHeight);
  ~OffscreenScreen();
  OffscreenScreen(const OffscreenScreen&) = delete;
  OffscreenScreen& operator=(const OffscreenScreen&) = delete;

  // The value of QT_QPA_PLATFORM that draws on this screen ("offscreen" alone when the file
  // could not be written).
  std::string platform() const;

  // Removes the file, once the application has read it.
  void removeFile();

 private:
  std::filesystem::path file_;
};

}  // namespace varno
