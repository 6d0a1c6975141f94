#pragma once

#include <QListWidget>
#include <QStackedWidget>
#include <QWidget>

#include "ViewModels/Activity/ActivityModel.hpp"
#include "ViewModels/Components/IslandRoom.hpp"
#include "Views/Components/IslandClearance.hpp"

namespace varno {

// The Activity section's screen over its model: "No Activity" when nothing is visible, else the
// "Most used" and "Recent calls" sections in one list whose rows are drawn, not made of widgets.
// Reads the log each time it comes on screen. The list ends with a blank row as tall as the room of
// the island floating over it.
class ActivityView final : public QWidget, public IslandClearance {
 public:
  enum Role { kindRole = Qt::UserRole + 1, detailRole, countRole, okRole, serverRole, timeRole };
  enum class RowKind { header, toolCount, call, bottomMargin };

  explicit ActivityView(ActivityModel& model, QWidget* parent = nullptr);
  ~ActivityView() override;

  QListWidget* list() const { return list_; }
  void refresh();
  void setIslandClearance(int room) override;

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  ActivityModel& model_;
  ObserverList::Token token_;
  QStackedWidget* stack_;
  QWidget* empty_;
  QListWidget* list_;
  int islandRoom_ = IslandRoom::below(std::nullopt);
};

}  // namespace varno
