#include "Views/Components/FilePicker.hpp"

#include <QFile>
#include <QFileDialog>

#include "Views/Components/QtText.hpp"

namespace varno {

std::optional<std::filesystem::path> FileDialogFilePicker::chooseFile(const FileRequest& request,
                                                                      QWidget* parent) {
  QFileDialog dialog(parent, qText(request.title));
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  if (!request.nameFilter.empty()) dialog.setNameFilter(qText(request.nameFilter));
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  const auto chosen = dialog.selectedFiles();
  if (chosen.isEmpty() || chosen.front().isEmpty()) return std::nullopt;
  // The file system's own bytes for the name, whatever the locale makes of them.
  return std::filesystem::path(QFile::encodeName(chosen.front()).toStdString());
}

}  // namespace varno
