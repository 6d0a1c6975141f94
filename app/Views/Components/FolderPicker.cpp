/*
 * Shows a modal directory dialog and returns the accepted folder as a path, remembering it in
 * lastChosen_ so that openInStartFolder() can begin there next time; a cancelled or empty answer
 * leaves that memory unchanged.
 */
#include "Views/Components/FolderPicker.hpp"

#include <QFile>
#include <QFileDialog>

#include "Views/Components/FilePicker.hpp"
#include "Views/Components/QtText.hpp"

namespace varno {

std::optional<std::filesystem::path> FileDialogFolderPicker::chooseFolder(
    const FolderRequest& request, QWidget* parent) {
  QFileDialog dialog(parent, qText(request.message));
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly, true);
  dialog.setLabelText(QFileDialog::Accept, qText(request.buttonTitle));
  openInStartFolder(dialog, lastChosen_);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  const auto chosen = dialog.selectedFiles();
  if (chosen.isEmpty() || chosen.front().isEmpty()) return std::nullopt;
  // encodeName() gives the name in the bytes the file system uses.
  lastChosen_ = std::filesystem::path(QFile::encodeName(chosen.front()).toStdString());
  return lastChosen_;
}

}  // namespace varno
