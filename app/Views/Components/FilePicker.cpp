#include "Views/Components/FilePicker.hpp"

#include <QFile>
#include <QFileDialog>

#include "Views/Components/QtText.hpp"

namespace varno {
namespace {

std::optional<std::filesystem::path> runFileDialog(QFileDialog& dialog,
                                                   const FileRequest& request) {
  if (!request.nameFilter.empty()) dialog.setNameFilter(qText(request.nameFilter));
  if (!request.acceptLabel.empty()) {
    dialog.setLabelText(QFileDialog::Accept, qText(request.acceptLabel));
  }
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  const auto chosen = dialog.selectedFiles();
  if (chosen.isEmpty() || chosen.front().isEmpty()) return std::nullopt;
  // The file system's own bytes for the name, whatever the locale makes of them.
  return std::filesystem::path(QFile::encodeName(chosen.front()).toStdString());
}

}  // namespace

std::optional<std::filesystem::path> FileDialogFilePicker::chooseFile(const FileRequest& request,
                                                                      QWidget* parent) {
  QFileDialog dialog(parent, qText(request.title));
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  return runFileDialog(dialog, request);
}

std::optional<std::filesystem::path> FileDialogFilePicker::chooseSaveFile(
    const FileRequest& request, QWidget* parent) {
  QFileDialog dialog(parent, qText(request.title));
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  if (!request.defaultSuffix.empty()) dialog.setDefaultSuffix(qText(request.defaultSuffix));
  if (!request.proposedName.empty()) dialog.selectFile(qText(request.proposedName));
  return runFileDialog(dialog, request);
}

}  // namespace varno
