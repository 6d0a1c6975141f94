#pragma once

#include <filesystem>
#include <optional>

#include "ViewModels/Components/FileChoice.hpp"

class QFileDialog;
class QWidget;

namespace varno {

// Asks the user for one existing file to open, or for a file to save to. The window uses the
// desktop's file dialogs; tests put their own picker in the window's context and answer at once.
class FilePicker {
 public:
  virtual ~FilePicker() = default;
  // The chosen file, or nullopt when the user cancelled.
  virtual std::optional<std::filesystem::path> chooseFile(const FileRequest& request,
                                                          QWidget* parent) = 0;
  // Where to save, or nullopt when the user cancelled.
  virtual std::optional<std::filesystem::path> chooseSaveFile(const FileRequest& request,
                                                              QWidget* parent) = 0;
};

// The desktop's file dialogs: one existing file of the request's kinds, or a file name to save
// to (the request's proposed name at first, its suffix added to a name typed without one, new
// folders allowed). They open where the user last chose through this picker, else in the home
// folder. Modal: they return once the user has chosen.
class FileDialogFilePicker final : public FilePicker {
 public:
  std::optional<std::filesystem::path> chooseFile(const FileRequest& request,
                                                  QWidget* parent) override;
  std::optional<std::filesystem::path> chooseSaveFile(const FileRequest& request,
                                                      QWidget* parent) override;

 private:
  std::optional<std::filesystem::path> run(QFileDialog& dialog, const FileRequest& request);

  std::optional<std::filesystem::path> lastChosen_;
};

// Points a desktop dialog at the folder of `lastChosen` while it is there, else at the home
// folder.
void openInStartFolder(QFileDialog& dialog, const std::optional<std::filesystem::path>& lastChosen);

}  // namespace varno
