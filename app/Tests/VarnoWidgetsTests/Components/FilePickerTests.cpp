// The desktop's file and folder dialogs open where the user's files are: in the folder chosen
// last through the same picker, else in the home folder, never in the folder the program was
// started from.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QTimer>
#include <functional>

#include "VarnoTestSupport/TemporaryHomeTest.hpp"
#include "ViewModels/Components/DialogStartFolder.hpp"
#include "Views/Components/FilePicker.hpp"
#include "Views/Components/FolderPicker.hpp"

namespace fs = std::filesystem;

namespace varno {
namespace {

class FilePickerTest : public testing::TemporaryHomeTest {
 protected:
  // Runs `ask` while the dialog it opens is answered by `answer`, and gives the folder the dialog
  // opened in.
  fs::path openedIn(const std::function<void()>& ask,
                    const std::function<void(QFileDialog&)>& answer) {
    fs::path folder;
    QTimer::singleShot(0, [&] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      folder = fs::path(QFile::encodeName(dialog->directory().absolutePath()).toStdString());
      answer(*dialog);
    });
    ask();
    return folder;
  }

  static void reject(QFileDialog& dialog) { dialog.reject(); }
};

TEST_F(FilePickerTest, TheStartFolderIsTheLastChoiceWhileItIsThereElseHome) {
  const fs::path home = home_;
  fs::create_directories(root_ / "packs");
  struct Case {
    const char* name;
    std::optional<fs::path> lastChosen;
    fs::path expected;
  };
  const std::vector<Case> cases{
      {"nothing chosen yet", std::nullopt, home},
      {"a folder", root_ / "packs", root_ / "packs"},
      {"a file stands for its folder", root_ / "packs" / "MySetup.varnopack", root_ / "packs"},
      {"a folder that went away", root_ / "gone" / "x.varnopack", home},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dialogStartFolder(c.lastChosen, home), c.expected) << c.name;
  }
}

TEST_F(FilePickerTest, DialogsOpenInTheHomeFolderThenWhereTheUserLastChose) {
  // The working folder is elsewhere, as when Varno is started from a terminal.
  const fs::path started = root_ / "started-here";
  fs::create_directories(started);
  const QString previous = QDir::currentPath();
  QDir::setCurrent(QString::fromStdString(started.string()));
  const fs::path chosen = root_ / "packs";
  fs::create_directories(chosen);

  FileDialogFilePicker files;
  FileRequest request{"Export Setup", "Varno packs (*.varnopack)", "Export", "MySetup.varnopack",
                      "varnopack"};
  EXPECT_EQ(
      openedIn([&] { EXPECT_EQ(files.chooseSaveFile(request, nullptr), std::nullopt); }, reject),
      home_);
  openedIn([&] { EXPECT_NE(files.chooseSaveFile(request, nullptr), std::nullopt); },
           [&](QFileDialog& dialog) {
             dialog.selectFile(QString::fromStdString((chosen / "MySetup.varnopack").string()));
             static_cast<QDialog&>(dialog).accept();
           });
  EXPECT_EQ(openedIn([&] { files.chooseFile(request, nullptr); }, reject), chosen);

  FileDialogFolderPicker folders;
  const FolderRequest folderRequest{"Choose", "Choose a shared folder"};
  EXPECT_EQ(openedIn([&] { folders.chooseFolder(folderRequest, nullptr); }, reject), home_);
  openedIn([&] { EXPECT_NE(folders.chooseFolder(folderRequest, nullptr), std::nullopt); },
           [&](QFileDialog& dialog) {
             dialog.setDirectory(QString::fromStdString(chosen.string()));
             dialog.selectFile(QString::fromStdString(chosen.string()));
             static_cast<QDialog&>(dialog).accept();
           });
  EXPECT_EQ(openedIn([&] { folders.chooseFolder(folderRequest, nullptr); }, reject), chosen);
  QDir::setCurrent(previous);
}

}  // namespace
}  // namespace varno
