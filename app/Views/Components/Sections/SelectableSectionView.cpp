#include "Views/Components/Sections/SelectableSectionView.hpp"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <utility>

#include "ViewModels/Components/SectionGridLayout.hpp"
#include "Views/Components/FocusPlace.hpp"
#include "Views/Components/InspectorTextStyles.hpp"
#include "Views/Components/Sections/CardSelection.hpp"
#include "Views/Components/Sections/SectionKeys.hpp"
#include "Views/Components/Symbols.hpp"
#include "Views/Components/Theme.hpp"
#include "Views/Shell/FocusRing.hpp"

namespace varno {

// Takes clicks that no cell covers: they clear the selection.
class SelectableSectionView::Surface final : public QWidget {
 public:
  explicit Surface(SelectableSectionView* view) : QWidget(view), view_(view) {
    setObjectName(QStringLiteral("sectionSurface"));
  }

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton) view_->select(std::nullopt);
    event->accept();
  }

 private:
  SelectableSectionView* view_;
};

// One item's place in the grid: its list row (padded 12 × 8, with the selected look of radius
// 12) or its card, whichever the mode shows; both are kept once made.
class SelectableSectionView::Cell final : public QWidget {
 public:
  Cell(SelectableSectionView* view, Id id)
      : QWidget(view->surface_), view_(view), id_(std::move(id)) {
    setObjectName(QString::fromStdString("sectionCell." + id_));
    // In the Tab order only while it is the section's stop (updateTabStop).
    setFocusPolicy(Qt::ClickFocus);
  }

  const Id& id() const { return id_; }

  void showMode(ViewMode mode) {
    if (mode == ViewMode::list) {
      ensureRow();
      if (card_) card_->hide();
      if (row_) row_->show();
    } else {
      ensureCard();
      if (row_) row_->hide();
      if (card_) card_->show();
    }
    layoutChild();
  }

  void setSelected(bool selected) {
    if (selected == selected_) return;
    selected_ = selected;
    if (row_) applyCardSelection(row_, selected_, 12);
    if (card_) {
      // The card draws its selected state from what it was built with: build it again.
      QWidget* old = std::exchange(card_, nullptr);
      const bool visible = old->isVisible();
      ensureCard();
      if (card_) card_->setVisible(visible);
      layoutChild();
      handOverFocus(old, card_);
      old->hide();
      old->deleteLater();
    }
  }

  // The height a cell of this mode wants: its widget's hint, within its own limits.
  int naturalHeight(ViewMode mode) {
    QWidget* child = nullptr;
    if (mode == ViewMode::list) {
      ensureRow();
      child = row_;
    } else {
      ensureCard();
      child = card_;
    }
    if (!child) return mode == ViewMode::list ? 44 : 120;
    const int wanted = std::max(child->sizeHint().height(), child->minimumHeight());
    return std::min(wanted, child->maximumHeight());
  }

  QWidget* row() const { return row_; }
  QWidget* card() const { return card_; }

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    // A click on a row selects it (never deselects it); a card decides for itself, and a click
    // the card leaves alone goes no further than its cell.
    if (event->button() == Qt::LeftButton && row_ && row_->isVisible()) view_->select(id_);
    event->accept();
  }

  void keyPressEvent(QKeyEvent* event) override {
    const bool menuKey = event->key() == Qt::Key_Menu;
    menuKeyEcho_ = false;
    if (sectionKeyActivates(event)) {
      view_->cellFocused(this, true);
      view_->select(id_);
      return;
    }
    if (sectionKeyOpensMenu(event)) {
      view_->cellFocused(this, true);
      menuKeyEcho_ = menuKey;
      openMenu();
      return;
    }
    if (const auto move = sectionMoveForKey(event)) {
      if (view_->move(id_, *move)) return;
    }
    QWidget::keyPressEvent(event);
  }

  void contextMenuEvent(QContextMenuEvent* event) override {
    // The platform follows the Menu key with a menu request of its own: the key has opened the
    // menu already. A request that only passes through on its way up from the content is not
    // this cell's to answer.
    if (event->reason() != QContextMenuEvent::Keyboard || forwarding_) {
      event->ignore();
      return;
    }
    if (!std::exchange(menuKeyEcho_, false)) openMenu();
    event->accept();
  }

  void focusInEvent(QFocusEvent* event) override {
    QWidget::focusInEvent(event);
    // A click hides the mark and the keys show it; a closing menu or a window coming back to
    // the front leaves it as it was.
    std::optional<bool> byKeyboard;
    switch (event->reason()) {
      case Qt::MouseFocusReason:
        byKeyboard = false;
        break;
      case Qt::PopupFocusReason:
      case Qt::ActiveWindowFocusReason:
        break;
      default:
        byKeyboard = true;
    }
    view_->cellFocused(this, byKeyboard);
  }

  void focusOutEvent(QFocusEvent* event) override {
    QWidget::focusOutEvent(event);
    menuKeyEcho_ = false;
    view_->cellUnfocused(this, event->reason() == Qt::PopupFocusReason);
  }

  void resizeEvent(QResizeEvent*) override { layoutChild(); }

 private:
  // The menu of the item, as a right click on its row or card asks for it, over its middle.
  void openMenu() {
    QWidget* content = card_ && card_->isVisible() ? card_ : rowContent_.data();
    if (!content) return;
    const QPoint middle = content->rect().center();
    QContextMenuEvent request(QContextMenuEvent::Keyboard, middle, content->mapToGlobal(middle));
    QPointer<Cell> self(this);
    forwarding_ = true;
    // The menu may run its own loop, in which a chosen action can take this cell away.
    QCoreApplication::sendEvent(content, &request);
    if (self) forwarding_ = false;
  }

  void ensureRow() {
    if (row_ || !view_->rowFactory_) return;
    row_ = new QWidget(this);
    row_->setObjectName(QStringLiteral("sectionRow"));
    auto* layout = new QVBoxLayout(row_);
    layout->setContentsMargins(12, 8, 12, 8);
    if (QWidget* content = view_->rowFactory_(id_)) {
      // The cell is the item's one keyboard stop; the row's own controls keep theirs.
      content->setFocusPolicy(Qt::NoFocus);
      rowContent_ = content;
      layout->addWidget(content);
    }
    applyCardSelection(row_, selected_, 12);
  }

  void ensureCard() {
    if (card_ || !view_->cardFactory_) return;
    QPointer<SelectableSectionView> view(view_);
    const Id id = id_;
    card_ = view_->cardFactory_(id_, selected_, [view, id] {
      if (view) view->select(id);
    });
    if (!card_) return;
    card_->setParent(this);
    card_->setFocusPolicy(Qt::NoFocus);
  }

  void layoutChild() {
    if (row_) row_->setGeometry(rect());
    if (card_) {
      // Cards keep their natural height, aligned to the leading edge of their column.
      card_->setGeometry(0, 0, width(), height());
    }
  }

  SelectableSectionView* view_;
  Id id_;
  QWidget* row_ = nullptr;
  QPointer<QWidget> rowContent_;
  QWidget* card_ = nullptr;
  bool selected_ = false;
  bool forwarding_ = false;
  bool menuKeyEcho_ = false;
};

SelectableSectionView::SelectableSectionView(QWidget* parent) : QScrollArea(parent) {
  setObjectName(QStringLiteral("selectableSectionView"));
  setFrameShape(QFrame::NoFrame);
  // The cells are the section's keyboard stops; the scroll area itself would be a stop that
  // shows no ring and does nothing.
  setFocusPolicy(Qt::NoFocus);
  setWidgetResizable(false);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  viewport()->setAutoFillBackground(false);
  surface_ = new Surface(this);
  setWidget(surface_);
  surface_->setAutoFillBackground(false);

  empty_ = new QWidget(surface_);
  empty_->setObjectName(QStringLiteral("sectionEmptyState"));
  empty_->setAttribute(Qt::WA_TransparentForMouseEvents);
  auto* layout = new QVBoxLayout(empty_);
  layout->setSpacing(8);
  emptySymbol_ = new QLabel(empty_);
  emptySymbol_->setObjectName(QStringLiteral("sectionEmptySymbol"));
  emptySymbol_->setAlignment(Qt::AlignCenter);
  layout->addWidget(emptySymbol_);
  emptyTitle_ = new QLabel(empty_);
  emptyTitle_->setObjectName(QStringLiteral("sectionEmptyTitle"));
  emptyTitle_->setTextFormat(Qt::PlainText);
  emptyTitle_->setAlignment(Qt::AlignCenter);
  QFont titleFont = Theme::font(TextStyle::title3);
  titleFont.setWeight(QFont::Bold);
  emptyTitle_->setFont(titleFont);
  layout->addWidget(emptyTitle_);
  emptyDescription_ = new QLabel(empty_);
  emptyDescription_->setObjectName(QStringLiteral("sectionEmptyDescription"));
  emptyDescription_->setTextFormat(Qt::PlainText);
  emptyDescription_->setAlignment(Qt::AlignCenter);
  emptyDescription_->setWordWrap(true);
  emptyDescription_->setFont(Theme::font(TextStyle::body));
  setTextColor(emptyDescription_, Theme::color(ColorRole::secondaryText));
  layout->addWidget(emptyDescription_);
  emptyDescription_->hide();
  ring_ = new FocusRing(surface_);
  relayout();
}

SelectableSectionView::~SelectableSectionView() {
  // The cells hear their focus leave while this view is still whole.
  if (QWidget* focus = QApplication::focusWidget(); focus && surface_->isAncestorOf(focus)) {
    focus->clearFocus();
  }
  lostFocusId_.reset();
}

void SelectableSectionView::setItems(std::vector<Id> ids) {
  std::vector<Id> before = std::exchange(items_, std::move(ids));
  const std::set<Id> kept(items_.begin(), items_.end());
  for (auto it = cells_.begin(); it != cells_.end();) {
    if (kept.count(it->first)) {
      ++it;
      continue;
    }
    const auto place = focusPlaceIn(it->second);
    if ((it->second->hasFocus() || place) && !lostFocusId_) {
      // The keys stay in the section: on the same item if it comes back (a rule switched on
      // gets a new cell), on the control of it that had them, else the selected one, else the
      // one now in its place.
      lostFocusId_ = it->first;
      lostFocusPlace_ = place;
      lostFocusRing_ = ringShown_;
      lostFocusIndex_ =
          std::size_t(std::find(before.begin(), before.end(), it->first) - before.begin());
      // Hiding the focused control would pass the keys to the next one in the chain, another
      // item's switch, until they come back: they wait outside the section instead.
      if (place) QApplication::focusWidget()->clearFocus();
      QTimer::singleShot(0, this, [this] { restoreFocus(); });
    }
    it->second->hide();
    it->second->deleteLater();
    shown_.erase(it->first);
    it = cells_.erase(it);
  }
  relayout();
}

void SelectableSectionView::setSelection(std::optional<Id> id) {
  if (id == selection_) return;
  const auto previous = selection_;
  selection_ = std::move(id);
  if (previous) {
    if (auto it = cells_.find(*previous); it != cells_.end()) it->second->setSelected(false);
  }
  if (selection_) {
    if (auto it = cells_.find(*selection_); it != cells_.end()) it->second->setSelected(true);
  }
  updateTabStop();
}

void SelectableSectionView::select(const std::optional<Id>& id) {
  if (id == selection_) return;
  setSelection(id);
  if (onSelectionChanged) onSelectionChanged(selection_);
}

void SelectableSectionView::setViewMode(ViewMode mode) {
  if (mode == mode_) return;
  mode_ = mode;
  relayout();
}

void SelectableSectionView::setGridBounds(double gridMin, double gridMax) {
  gridMin_ = gridMin;
  gridMax_ = gridMax;
  relayout();
}

void SelectableSectionView::setEmptyState(const QString& title, const std::string& symbol,
                                          std::optional<QString> description) {
  emptyTitle_->setText(title);
  emptySymbol_->setPixmap(Symbols::icon(symbol, ColorRole::tertiaryText).pixmap(48, 48));
  emptyDescription_->setText(description.value_or(QString()));
  emptyDescription_->setVisible(description.has_value());
  refreshEmptyState();
}

QWidget* SelectableSectionView::surface() const { return surface_; }

QWidget* SelectableSectionView::cell(const Id& id) const {
  const auto it = cells_.find(id);
  return it == cells_.end() ? nullptr : it->second;
}

SelectableSectionView::Cell* SelectableSectionView::cellFor(const Id& id) {
  auto& cell = cells_[id];
  if (!cell) {
    cell = new Cell(this, id);
    cell->hide();  // until the layout places it
    cell->setSelected(selection_ == id);
  }
  return cell;
}

double SelectableSectionView::measuredHeight() {
  // Every cell of a mode is as tall as the first item's.
  return std::max(1, cellFor(items_.front())->naturalHeight(mode_));
}

void SelectableSectionView::refreshEmptyState() {
  const bool empty = items_.empty();
  empty_->setVisible(empty);
  if (!empty) return;
  const int width = std::min(viewport()->width() - 40, 420);
  empty_->setFixedWidth(std::max(width, 0));
  empty_->adjustSize();
  empty_->move((surface_->width() - empty_->width()) / 2,
               (viewport()->height() - empty_->height()) / 2);
  empty_->raise();
}

void SelectableSectionView::resizeEvent(QResizeEvent* event) {
  QScrollArea::resizeEvent(event);
  relayout();
}

void SelectableSectionView::showEvent(QShowEvent* event) {
  QScrollArea::showEvent(event);
  relayout();
}

void SelectableSectionView::setIslandClearance(int room) {
  if (room == islandRoom_) return;
  islandRoom_ = room;
  relayout();
}

void SelectableSectionView::scrollContentsBy(int dx, int dy) {
  QScrollArea::scrollContentsBy(dx, dy);
  relayout();
}

void SelectableSectionView::relayout() {
  if (relayingOut_) return;
  relayingOut_ = true;
  std::vector<Id> appeared;
  // Sizing the surface can show or hide the scroll bar and so change the width: settle first.
  for (int pass = 0; pass < 3; ++pass) {
    const int width = viewport()->width();
    const int visibleHeight = viewport()->height();
    if (items_.empty()) {
      surface_->resize(width, visibleHeight);
      for (auto& [id, cell] : cells_) cell->hide();
      shown_.clear();
      columns_ = 1;
    } else {
      const SectionGridLayout layout(mode_, width, gridMin_, gridMax_, measuredHeight(),
                                     islandRoom_);
      columns_ = layout.columns();
      const int content = int(std::ceil(layout.contentHeight(items_.size())));
      surface_->resize(width, std::max(content, visibleHeight));
      const double top = verticalScrollBar()->value();
      const double bottom = top + visibleHeight;
      // Cells are made in and near view (one screen above and below); the rest stay hidden.
      const auto [nearFirst, nearLast] =
          layout.range(items_.size(), top - visibleHeight, bottom + visibleHeight);
      std::set<Id> near;
      for (auto index = nearFirst; index < nearLast; ++index) {
        const Id& id = items_[index];
        near.insert(id);
        Cell* cell = cellFor(id);
        const CellFrame frame = layout.frame(index);
        cell->setGeometry(int(std::lround(frame.x)), int(std::lround(frame.y)),
                          int(std::lround(frame.width)), int(std::lround(frame.height)));
        cell->showMode(mode_);
        cell->show();
      }
      for (auto& [id, cell] : cells_) {
        if (!near.count(id)) cell->hide();
      }
      // Only a view on screen shows its cells.
      const auto [first, last] = isVisible() ? layout.range(items_.size(), top, bottom)
                                             : std::pair<std::size_t, std::size_t>{};
      std::set<Id> visible;
      for (auto index = first; index < last; ++index) {
        visible.insert(items_[index]);
        if (shown_.insert(items_[index]).second) appeared.push_back(items_[index]);
      }
      for (auto it = shown_.begin(); it != shown_.end();) {
        it = visible.count(*it) ? std::next(it) : shown_.erase(it);
      }
    }
    if (viewport()->width() == width) break;
  }
  refreshEmptyState();
  updateTabStop();
  relayingOut_ = false;
  if (onItemAppear) {
    for (const Id& id : appeared) onItemAppear(id);
  }
}

bool SelectableSectionView::move(const Id& from, SectionMove move) {
  const auto at = std::find(items_.begin(), items_.end(), from);
  const auto target = sectionMoveTarget(
      move, mode_, items_.size(), columns_,
      at == items_.end() ? std::nullopt : std::optional<std::size_t>(at - items_.begin()));
  if (!target) return false;
  const Id id = items_[*target];
  reveal(id);
  QPointer<SelectableSectionView> self(this);
  if (!selectsWhenReached || selectsWhenReached(id)) select(id);
  // Selecting may have changed the items: the cell is looked up again.
  if (!self) return true;
  if (const auto it = cells_.find(id); it != cells_.end() && it->second->isVisible()) {
    ringShown_ = true;
    it->second->setFocus(Qt::OtherFocusReason);
  }
  return true;
}

void SelectableSectionView::reveal(const Id& id) {
  const auto at = std::find(items_.begin(), items_.end(), id);
  if (at == items_.end()) return;
  const SectionGridLayout layout(mode_, viewport()->width(), gridMin_, gridMax_, measuredHeight(),
                                 islandRoom_);
  const CellFrame frame = layout.frame(std::size_t(at - items_.begin()));
  // Clear of the padding above and of the floating island below; the top wins when both cannot.
  const double above = layout.metrics().verticalPadding;
  const double below = layout.bottomMargin();
  QScrollBar* bar = verticalScrollBar();
  int value = bar->value();
  const int bottom = int(std::ceil(frame.y + frame.height + below)) - viewport()->height();
  if (bottom > value) value = bottom;
  const int top = int(std::floor(frame.y - above));
  if (top < value) value = top;
  bar->setValue(std::clamp(value, bar->minimum(), bar->maximum()));
  relayout();
}

void SelectableSectionView::cellFocused(Cell* cell, std::optional<bool> byKeyboard) {
  lostFocusId_.reset();
  if (byKeyboard) ringShown_ = *byKeyboard;
  if (byKeyboard.value_or(false)) reveal(cell->id());
  ring_->follow(ringShown_ ? cell : nullptr);
  updateTabStop();
}

void SelectableSectionView::cellUnfocused(Cell* cell, bool toPopup) {
  // A menu opened from the cell keeps the mark; it shows again when the menu closes.
  if (toPopup) return;
  if (ring_->target() == cell) ring_->follow(nullptr);
  QWidget* now = QApplication::focusWidget();
  // The mark stays on only while the keys go on moving between this section's cells.
  if (!now || !surface_->isAncestorOf(now)) ringShown_ = false;
}

void SelectableSectionView::updateTabStop() {
  Cell* stop = nullptr;
  for (const auto& [id, cell] : cells_) {
    if (cell->hasFocus()) stop = cell;
  }
  if (!stop && selection_) {
    if (const auto it = cells_.find(*selection_); it != cells_.end() && it->second->isVisible()) {
      stop = it->second;
    }
  }
  if (!stop) {
    // The first item whose cell shows in the viewport.
    const int top = verticalScrollBar()->value();
    for (const Id& id : items_) {
      const auto it = cells_.find(id);
      if (it == cells_.end() || !it->second->isVisible()) continue;
      if (it->second->geometry().bottom() < top) continue;
      stop = it->second;
      break;
    }
  }
  for (const auto& [id, cell] : cells_) {
    cell->setFocusPolicy(cell == stop ? Qt::StrongFocus : Qt::ClickFocus);
  }
}

void SelectableSectionView::restoreFocus() {
  const auto lost = std::exchange(lostFocusId_, std::nullopt);
  const auto place = std::exchange(lostFocusPlace_, std::nullopt);
  if (!lost || items_.empty() || !isVisible()) return;
  const bool ring = lostFocusRing_;
  Id target = items_[std::min(lostFocusIndex_, items_.size() - 1)];
  if (std::find(items_.begin(), items_.end(), *lost) != items_.end()) {
    target = *lost;
  } else if (selection_ && std::find(items_.begin(), items_.end(), *selection_) != items_.end()) {
    target = *selection_;
  }
  reveal(target);
  if (const auto it = cells_.find(target); it != cells_.end() && it->second->isVisible()) {
    if (place && target == *lost && restoreFocusPlace(it->second, *place)) return;
    it->second->setFocus(Qt::OtherFocusReason);
    ringShown_ = ring;
    ring_->follow(ring ? it->second : nullptr);
  }
}

}  // namespace varno
