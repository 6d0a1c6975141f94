#pragma once

#include <QScrollArea>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ViewModels/Shell/AppSection.hpp"

class QLabel;

namespace varno {

// The one collection view of the section screens: item ids as full-width rows (list) or as cards
// in columns (grid) on one scrolling surface. The caller owns the items, the mode and the
// selection; the view writes the selection on a row click, through a card's select action, and
// clears it on a click on the empty surface. Cells are made only for items in or near view and
// kept by id across mode switches; `onItemAppear` hears each item whose cell comes into view.
class SelectableSectionView final : public QScrollArea {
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

  // The cell of an item when it has been made (tests and screens' menus), else null.
  QWidget* cell(const Id& id) const;
  int columnCount() const { return columns_; }
  // The surface that takes clicks on empty space.
  QWidget* surface() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;

 private:
  class Cell;
  class Surface;

  void select(const std::optional<Id>& id);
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
  int columns_ = 1;
  Surface* surface_;
  QWidget* empty_;
  QLabel* emptyTitle_;
  QLabel* emptySymbol_;
  QLabel* emptyDescription_;
  std::map<Id, Cell*> cells_;
  std::set<Id> shown_;
  bool relayingOut_ = false;
};

}  // namespace varno
