#pragma once

#include <filesystem>
#include <optional>

#include "ViewModels/Rules/FolderChoice.hpp"

class QWidget;

namespace varno {

// Asks the user for one folder. The window uses the desktop's folder dialog; tests put their own
// picker in the window's context and answer at once.
class FolderPicker {
 public:
  virtual ~FolderPicker() = default;
  // The chosen folder, or nullopt when the user cancelled.
  virtual std::optional<std::filesystem::path> chooseFolder(const FolderRequest& request,
                                                            QWidget* parent) = 0;
};

// The desktop's folder dialog: folders only, one at a time, the request's message as its title
// and its button title on the accept button. It opens in the folder the user last chose through
// this picker, else in the home folder. Modal: it returns once the user has chosen.
class FileDialogFolderPicker final : public FolderPicker {
 public:
  std::optional<std::filesystem::path> chooseFolder(const FolderRequest& request,
                                                    QWidget* parent) override;

 private:
  std::optional<std::filesystem::path> lastChosen_;
};

}  // namespace varno
