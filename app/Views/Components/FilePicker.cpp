/*
 * Runs the desktop's open and save dialogs and turns the answer into a filesystem path.
 * chooseFile() and chooseSaveFile() each build a dialog on the stack, set its folder and mode, and
 * pass it to run(), which applies the texts both share, executes it and reads the selection. The
 * accepted path is kept in lastChosen_, so opening and saving through one picker share their
 * starting folder.
 */
#include "Views/Components/FilePicker.hpp"

#include <QFile>
#include <QFileDialog>

#include "QuorlMCPStore/Files/HomeFolder.hpp"
#include "ViewModels/Components/DialogStartFolder.hpp"
#include "Views/Components/QtText.hpp"

namespace varno {

void openInStartFolder(QFileDialog& dialog,
                       const std::optional<std::filesystem::path>& lastChosen) {
  // A dialog left to itself opens in the process's working folder.
  dialog.setDirectory(QFile::decodeName(dialogStartFolder(lastChosen, homeFolder()).c_str()));
}

std::optional<std::filesystem::path> FileDialogFilePicker::run(QFileDialog& dialog,
                                                               const FileRequest& request) {
  if (!request.nameFilter.empty()) dialog.setNameFilter(qText(request.nameFilter));
  if (!request.acceptLabel.empty()) {
    dialog.setLabelText(QFileDialog::Accept, qText(request.acceptLabel));
  }
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  const auto chosen = dialog.selectedFiles();
  // lastChosen_ changes only past this check, so a cancelled or empty answer leaves the next
  // dialog's starting folder as it was.
  if (chosen.isEmpty() || chosen.front().isEmpty()) return std::nullopt;
  // The file system's own bytes for the name, whatever the locale makes of them.
  lastChosen_ = std::filesystem::path(QFile::encodeName(chosen.front()).toStdString());
  return lastChosen_;
}

std::optional<std::filesystem::path> FileDialogFilePicker::chooseFile(const FileRequest& request,
                                                                      QWidget* parent) {
  QFileDialog dialog(parent, qText(request.title));
  openInStartFolder(dialog, lastChosen_);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  return run(dialog, request);
}

std::optional<std::filesystem::path> FileDialogFilePicker::chooseSaveFile(
    const FileRequest& request, QWidget* parent) {
  QFileDialog dialog(parent, qText(request.title));
  openInStartFolder(dialog, lastChosen_);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  if (!request.defaultSuffix.empty()) dialog.setDefaultSuffix(qText(request.defaultSuffix));
  // A relative name is taken within the dialog's directory, which is already set by now.
  if (!request.proposedName.empty()) dialog.selectFile(qText(request.proposedName));
  return run(dialog, request);
}

}  // namespace varno
