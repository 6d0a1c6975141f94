#pragma once

#include <filesystem>
#include <optional>
#include <string>

class QWidget;

namespace varno {

// What a file chooser asks for: its title and the kinds of file it offers, as a name filter
// ("Images (*.png *.jpg)").
struct FileRequest {
  std::string title;
  std::string nameFilter;
};

// Asks the user for one existing file. The window uses the desktop's file dialog; tests put their
// own picker in the window's context and answer at once.
class FilePicker {
 public:
  virtual ~FilePicker() = default;
  // The chosen file, or nullopt when the user cancelled.
  virtual std::optional<std::filesystem::path> chooseFile(const FileRequest& request,
                                                          QWidget* parent) = 0;
};

// The desktop's file dialog: one existing file of the request's kinds. Modal: it returns once the
// user has chosen.
class FileDialogFilePicker final : public FilePicker {
 public:
  std::optional<std::filesystem::path> chooseFile(const FileRequest& request,
                                                  QWidget* parent) override;
};

}  // namespace varno
