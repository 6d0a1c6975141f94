#pragma once

#include <QFrame>
#include <functional>
#include <vector>

#include "ViewModels/Skills/SkillsSyncModel.hpp"

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace varno {

class OverlayHost;

// The sheet that links the active skills into the clients, over a model of its own made for this
// presentation: a header with the active-skill count, the safety note, one row per client target
// (status, conflicts, preview with the overwrite switches, actions, last result) and "Done". The
// confirmation before the user's own skills are replaced shows over the sheet through an overlay
// host of its own, so it follows the overlays' keyboard rules.
class SkillsSyncSheet final : public QFrame {
 public:
  static constexpr int preferredWidth = 560;
  static constexpr int preferredHeight = 680;

  SkillsSyncSheet(SkillsInjector& injector, AgentSkillManager& skills,
                  std::function<void()> dismiss, QWidget* parent = nullptr);
  ~SkillsSyncSheet() override;

  QSize sizeHint() const override { return {preferredWidth, preferredHeight}; }
  QSize minimumSizeHint() const override { return {420, 320}; }

  SkillsSyncModel& model() { return model_; }
  // Where the overwrite confirmation shows.
  OverlayHost* confirmationHost() const { return confirmations_; }
  void refresh();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void rebuildRows(const std::vector<SkillsSyncModel::Row>& rows);
  QWidget* makeRow(const SkillsSyncModel::Row& row, QWidget* parent);
  QWidget* makeControls(const SkillsSyncModel::Row& row, QWidget* parent);
  QWidget* makePreview(const SkillsSyncModel::Row& row, QWidget* parent);
  QWidget* makeConflictEntry(const std::string& id, const SkillsSyncModel::PreviewEntry& entry,
                             QWidget* parent);
  void showConfirmation();

  SkillsSyncModel model_;
  std::function<void()> dismiss_;
  ObserverList::Token token_;
  QLabel* caption_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  std::vector<SkillsSyncModel::Row> shownRows_;
  bool rowsShown_ = false;
  OverlayHost* confirmations_ = nullptr;
};

}  // namespace varno
