#pragma once

#include <QScrollArea>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ViewModels/Components/IslandRoom.hpp"
#include "ViewModels/Components/SectionKeyboardNavigation.hpp"
#include "ViewModels/Shell/AppSection.hpp"
#include "Views/Components/FocusPlace.hpp"
#include "Views/Components/IslandClearance.hpp"

class QLabel;

namespace varno {

class FocusRing;

// The one collection view of the section screens: item ids as full-width rows (list) or as cards
// in columns (grid) on one scrolling surface. The caller owns the items, the mode and the
// selection; the view writes the selection on a row click, through a card's select action, and
// clears it on a click on the empty surface. Cells are made only for items in or near view and
// kept by id across mode switches; `onItemAppear` hears each item whose cell comes into view.
//
// Each cell is its item's one keyboard stop, and the section is one stop in the Tab order (the
// selected item's cell, else the first in view). On a cell, Space and Return select it as a click
// does; the Menu key and Shift+F10 open the menu a right click on it opens; Up and Down (list),
// the four arrows (grid), Home and End move the selection and the keys, and the item reached
// scrolls into view. The focus ring marks the cell while the keys are used.
class SelectableSectionView final : public QScrollArea, public IslandClearance {
 public:
  using Id = std::string;
  using RowFactory = std::function<QWidget*(const Id& id)>;
  // A card for the item, whether it is selected, and the action that selects it. The card draws
  // its own selected look (applyCardSelection) and decides which click selects; it is built
  // again when its selected state changes.
  using CardFactory =
      std::function<QWidget*(const Id& id, bool selected, std::function<void()> select)>;

  explicit SelectableSectionView(QWidget* parent = nullptr);
  ~SelectableSectionView() override;

  void setRowFactory(RowFactory factory) { rowFactory_ = std::move(factory); }
  void setCardFactory(CardFactory factory) { cardFactory_ = std::move(factory); }
  void setItems(std::vector<Id> ids);
  const std::vector<Id>& items() const { return items_; }

  std::optional<Id> selection() const { return selection_; }
  // Replaces the selection (the caller's write); does not call onSelectionChanged.
  void setSelection(std::optional<Id> id);
  std::function<void(const std::optional<Id>&)> onSelectionChanged;

  ViewMode viewMode() const { return mode_; }
  void setViewMode(ViewMode mode);
  void setGridBounds(double gridMin, double gridMax);
  void setEmptyState(const QString& title, const std::string& symbol,
                     std::optional<QString> description = std::nullopt);
  std::function<void(const Id&)> onItemAppear;
  // Whether reaching an item with the arrow keys, Home or End selects it; an item it declines
  // only takes the keys (Space or Return selects it). Absent: every item is selected.
  std::function<bool(const Id&)> selectsWhenReached;

  // The cell of an item when it has been made (tests and screens' menus), else null.
  QWidget* cell(const Id& id) const;
  int columnCount() const { return columns_; }
  // The surface that takes clicks on empty space.
  QWidget* surface() const;
  // The ring that marks the cell with the keyboard's focus.
  FocusRing* focusRing() const { return ring_; }

  // The room kept under the last item for the island floating over the section.
  void setIslandClearance(int room) override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;

 private:
  class Cell;
  class Surface;

  void select(const std::optional<Id>& id);
  // The keyboard's road through the cells: a move from an item, bringing an item into view, the
  // one cell in the Tab order, and the focus kept when the cell that had it goes.
  bool move(const Id& from, SectionMove move);
  void reveal(const Id& id);
  void cellFocused(Cell* cell, std::optional<bool> byKeyboard);
  void cellUnfocused(Cell* cell, bool toPopup);
  void updateTabStop();
  void restoreFocus();
  void relayout();
  Cell* cellFor(const Id& id);
  double measuredHeight();
  void refreshEmptyState();

  RowFactory rowFactory_;
  CardFactory cardFactory_;
  std::vector<Id> items_;
  std::optional<Id> selection_;
  ViewMode mode_ = ViewMode::list;
  double gridMin_ = 220;
  double gridMax_ = 320;
  int islandRoom_ = IslandRoom::below(std::nullopt);
  int columns_ = 1;
  Surface* surface_;
  QWidget* empty_;
  QLabel* emptyTitle_;
  QLabel* emptySymbol_;
  QLabel* emptyDescription_;
  std::map<Id, Cell*> cells_;
  std::set<Id> shown_;
  bool relayingOut_ = false;
  FocusRing* ring_;
  bool ringShown_ = false;
  // The cell that had the focus went with the items that replaced it.
  std::optional<Id> lostFocusId_;
  std::optional<FocusPlace> lostFocusPlace_;
  std::size_t lostFocusIndex_ = 0;
  bool lostFocusRing_ = false;
};

}  // namespace varno
