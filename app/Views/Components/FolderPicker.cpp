#include "Views/Components/FolderPicker.hpp"

#include <QFileDialog>

#include "Views/Components/QtText.hpp"

namespace varno {

std::optional<std::filesystem::path> FileDialogFolderPicker::chooseFolder(
    const FolderRequest& request, QWidget* parent) {
  QFileDialog dialog(parent, qText(request.message));
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly, true);
  dialog.setLabelText(QFileDialog::Accept, qText(request.buttonTitle));
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  const auto chosen = dialog.selectedFiles();
  if (chosen.isEmpty() || chosen.front().isEmpty()) return std::nullopt;
  return std::filesystem::path(chosen.front().toStdString());
}

}  // namespace varno
