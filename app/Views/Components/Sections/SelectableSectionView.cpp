#include "Views/Components/Sections/SelectableSectionView.hpp"

#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "ViewModels/Components/SectionGridLayout.hpp"
#include "Views/Components/InspectorTextStyles.hpp"
#include "Views/Components/Sections/CardSelection.hpp"
#include "Views/Components/Symbols.hpp"
#include "Views/Components/Theme.hpp"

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
  }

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
      const bool visible = card_->isVisible();
      card_->hide();
      card_->deleteLater();
      card_ = nullptr;
      ensureCard();
      if (card_) card_->setVisible(visible);
      layoutChild();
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

  void resizeEvent(QResizeEvent*) override { layoutChild(); }

 private:
  void ensureRow() {
    if (row_ || !view_->rowFactory_) return;
    row_ = new QWidget(this);
    row_->setObjectName(QStringLiteral("sectionRow"));
    auto* layout = new QVBoxLayout(row_);
    layout->setContentsMargins(12, 8, 12, 8);
    if (QWidget* content = view_->rowFactory_(id_)) layout->addWidget(content);
    applyCardSelection(row_, selected_, 12);
  }

  void ensureCard() {
    if (card_ || !view_->cardFactory_) return;
    QPointer<SelectableSectionView> view(view_);
    const Id id = id_;
    card_ = view_->cardFactory_(id_, selected_, [view, id] {
      if (view) view->select(id);
    });
    if (card_) card_->setParent(this);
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
  QWidget* card_ = nullptr;
  bool selected_ = false;
};

SelectableSectionView::SelectableSectionView(QWidget* parent) : QScrollArea(parent) {
  setObjectName(QStringLiteral("selectableSectionView"));
  setFrameShape(QFrame::NoFrame);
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
  relayout();
}

SelectableSectionView::~SelectableSectionView() = default;

void SelectableSectionView::setItems(std::vector<Id> ids) {
  items_ = std::move(ids);
  const std::set<Id> kept(items_.begin(), items_.end());
  for (auto it = cells_.begin(); it != cells_.end();) {
    if (kept.count(it->first)) {
      ++it;
      continue;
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
      const SectionGridLayout layout(mode_, width, gridMin_, gridMax_, measuredHeight());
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
  relayingOut_ = false;
  if (onItemAppear) {
    for (const Id& id : appeared) onItemAppear(id);
  }
}

}  // namespace varno
