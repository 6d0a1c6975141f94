#pragma once

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QWidget>
#include <functional>

#include "ViewModels/Components/IslandRoom.hpp"
#include "ViewModels/Trash/TrashScreenModel.hpp"
#include "Views/Components/IslandClearance.hpp"

namespace varno {

// The Trash section: the empty state, or the header (count, retention, "Empty Trash") over the
// rows of the visible items, each with "Restore" and the delete-now button. Purges expired items
// each time it comes on screen. "Empty Trash" asks through `confirmEmpty`, the command island's
// own confirmation, which empties the trash when the user agrees. While it is shown its relative
// times follow the clock.
class TrashView final : public QWidget, public IslandClearance {
 public:
  TrashView(AppModel& app, TrashManager& trash, ObservableUserDefaults& defaults,
            std::function<void()> confirmEmpty, TrashScreenModel::Clock now = {},
            QWidget* parent = nullptr);
  ~TrashView() override;

  TrashScreenModel& model() { return model_; }
  void refresh();
  // Room under the rows for the command island over the list.
  void setIslandClearance(int room) override;

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  QWidget* makeRow(const TrashScreenModel::Row& row, QWidget* page);

  TrashScreenModel model_;
  std::function<void()> confirmEmpty_;
  ObserverList::Token token_;
  QStackedWidget* stack_;
  QWidget* content_;
  QLabel* count_;
  QLabel* retention_;
  QPushButton* empty_;
  QScrollArea* list_;
  int islandRoom_ = IslandRoom::below(std::nullopt);
};

}  // namespace varno
