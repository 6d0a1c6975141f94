#pragma once

#include <QListWidget>
#include <QStackedWidget>
#include <QWidget>

#include "ViewModels/Activity/ActivityModel.hpp"

namespace varno {

// The Activity section's screen over its model: "No Activity" when nothing is visible, else the
// "Most used" and "Recent calls" sections in one list whose rows are drawn, not made of widgets.
// Reads the log each time it comes on screen.
class ActivityView final : public QWidget {
 public:
  enum Role { kindRole = Qt::UserRole + 1, detailRole, countRole, okRole, serverRole, timeRole };
  enum class RowKind { header, toolCount, call, bottomMargin };

  explicit ActivityView(ActivityModel& model, QWidget* parent = nullptr);
  ~ActivityView() override;

  QListWidget* list() const { return list_; }
  void refresh();

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  ActivityModel& model_;
  ObserverList::Token token_;
  QStackedWidget* stack_;
  QWidget* empty_;
  QListWidget* list_;
};

}  // namespace varno
