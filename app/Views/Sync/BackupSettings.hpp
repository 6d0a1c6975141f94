#pragma once

#include <QFrame>
#include <filesystem>
#include <functional>
#include <vector>

#include "ViewModels/Sync/BackupSheetModel.hpp"

class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace varno {

class ToggleSwitch;

// The Backup sheet over the application's one coordinator: the automatic-backup switch, "Back up
// now" with its status line, the packs in the backup folder with "Restore", and the coordinator's
// last error beside "Done". Closing it leaves the coordinator running.
class BackupSettings final : public QFrame {
 public:
  static constexpr int preferredWidth = 480;
  static constexpr int preferredHeight = 580;

  // Opens the Import sheet over this sheet for a pack; `closed` runs when it closes.
  using OpenImport =
      std::function<void(const std::filesystem::path& pack, std::function<void()> closed)>;

  BackupSettings(BackupCoordinator& coordinator, std::function<void()> dismiss,
                 OpenImport openImport, QWidget* parent = nullptr,
                 BackupSheetModel::TimeFormat age = {}, BackupSheetModel::TimeFormat date = {},
                 const std::vector<PlainSecretValue>& plainSecrets = {});
  ~BackupSettings() override;

  QSize sizeHint() const override { return {preferredWidth, preferredHeight}; }
  QSize minimumSizeHint() const override { return {400, 360}; }

  BackupSheetModel& model() { return model_; }
  void refresh();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void rebuildRows(const std::vector<BackupSheetModel::Row>& rows);
  QWidget* makeRow(const BackupSheetModel::Row& row, QWidget* parent);

  BackupSheetModel model_;
  std::function<void()> dismiss_;
  OpenImport openImport_;
  ObserverList::Token token_ = 0;
  ToggleSwitch* autoSwitch_ = nullptr;
  QPushButton* backupButton_ = nullptr;
  QLabel* statusSymbol_ = nullptr;
  QLabel* statusText_ = nullptr;
  QLabel* hint_ = nullptr;
  QToolButton* refreshButton_ = nullptr;
  QWidget* loading_ = nullptr;
  QWidget* placeholder_ = nullptr;
  QLabel* placeholderSymbol_ = nullptr;
  QLabel* placeholderTitle_ = nullptr;
  QLabel* placeholderMessage_ = nullptr;
  QWidget* rowsBox_ = nullptr;
  QVBoxLayout* rowsLayout_ = nullptr;
  std::vector<BackupSheetModel::Row> shownRows_;
  QWidget* errorRow_ = nullptr;
  QLabel* errorText_ = nullptr;
};

}  // namespace varno
