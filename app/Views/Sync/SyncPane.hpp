#pragma once

#include <QWidget>

#include "ViewModels/Onboarding/RecoverySectionModel.hpp"
#include "ViewModels/Sync/SyncPaneModel.hpp"

class QCheckBox;
class QLabel;
class QPushButton;

namespace varno {

struct AppContext;
class OverlayHost;
class RecoverySection;

// The settings window's Sync tab as a grouped form: the two auto-sync switches; "Export…" and
// "Import…"; the shared folder with "Choose…" and "Stop Using", "Sync across computers…" and
// "Back up…"; and the Recovery section last. Its sheets open over `overlay`, the settings
// window's.
class SyncPane final : public QWidget {
 public:
  // `recovery`: what the Recovery section acts on, the onboarding snapshot of the home folder
  // unless told.
  SyncPane(AppContext& context, OverlayHost& overlay,
           RecoverySectionModel::Actions recovery = RecoverySectionModel::liveActions(),
           QWidget* parent = nullptr);
  ~SyncPane() override;

  SyncPaneModel& model() { return model_; }

 private:
  void refresh();
  void exportSetup();
  void importSetup();
  void chooseFolder();
  void syncAcross();
  void backUp();

  AppContext& context_;
  OverlayHost& overlay_;
  SyncPaneModel model_;
  ObserverList::Token token_ = 0;
  QCheckBox* skills_;
  QCheckBox* rules_;
  QLabel* folder_;
  QPushButton* stopUsing_;
};

}  // namespace varno
