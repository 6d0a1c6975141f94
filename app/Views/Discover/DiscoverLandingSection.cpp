/*
 * Lays out a titled block of selectable entries, as rows or as a grid of cards, and lets the
 * keyboard move through them. setItems stores what to show and calls rebuild when something
 * differs, and resizeEvent calls it when another number of columns fits. rebuild drops the cells
 * and makes new ones through the factories. Clicks and keys only report an id through onSelect;
 * the new selected look comes with the setItems that answers it. ids_ holds the ids asked for and
 * cellIds_ those that got a cell, so a grid position is an index into cellIds_, not ids_.
 */
#include "Views/Discover/DiscoverLandingSection.hpp"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "Views/Components/ElidedLabel.hpp"
#include "Views/Components/InspectorTextStyles.hpp"
#include "Views/Components/QtText.hpp"
#include "Views/Components/Sections/CardSelection.hpp"
#include "Views/Components/Sections/SectionKeys.hpp"
#include "Views/Components/Symbols.hpp"
#include "Views/Components/Theme.hpp"
#include "Views/Shell/ToolbarView.hpp"
#include "Views/Skills/SkillsViewKit.hpp"

namespace varno {
namespace {

constexpr int kLandingCardSpacing = 14;
constexpr int kLandingRowSpacing = 6;

// A list row of a landing section: the row padded 12 × 8 with the selected look; a click, or
// Space or Return while it has the keys, selects.
class LandingRowCell final : public QWidget {
 public:
  LandingRowCell(QWidget* content, bool selected, std::function<void()> select, QWidget* parent)
      : QWidget(parent), select_(std::move(select)) {
    setObjectName(QStringLiteral("landingRow"));
    setFocusPolicy(Qt::StrongFocus);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 8, 12, 8);
    if (content) {
      content->setParent(this);
      layout->addWidget(content);
    }
    applyCardSelection(this, selected, 12);
  }

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    // Selecting can rebuild the section while this handler still runs. rebuild removes cells with
    // deleteLater, so the cell is still there when the event is accepted.
    if (event->button() == Qt::LeftButton && select_) select_();
    event->accept();
  }
  void keyPressEvent(QKeyEvent* event) override {
    // The section's event filter sees the key first, so a key that moved the selection does not
    // arrive here. What is not handled here either goes to QWidget, which ignores it and so passes
    // it on to the parent.
    if (sectionKeyActivates(event) && select_) {
      select_();
      return;
    }
    QWidget::keyPressEvent(event);
  }
  void paintEvent(QPaintEvent*) override {
    // QWidget repaints on a focus change when it has a focus policy, so the ring comes and goes
    // without code for it.
    if (!hasFocus()) return;
    QPainter painter(this);
    paintCardFocus(painter, QRectF(rect()));
  }

 private:
  std::function<void()> select_;
};

}  // namespace

DiscoverLandingSection::DiscoverLandingSection(const std::string& title, const std::string& symbol,
                                               RowFactory row, CardFactory card, QWidget* parent)
    : QWidget(parent), rowFactory_(std::move(row)), cardFactory_(std::move(card)) {
  setObjectName(QStringLiteral("landingSection"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  auto* header = new QHBoxLayout;
  header->setSpacing(8);
  const QFont titleFont = [] {
    QFont font = Theme::font(TextStyle::title3);
    font.setWeight(QFont::DemiBold);
    return font;
  }();
  auto* icon = new QLabel(this);
  const int side = QFontMetrics(titleFont).height() - 4;
  icon->setPixmap(Symbols::icon(symbol, ColorRole::accent).pixmap(side, side));
  header->addWidget(icon);
  // At the narrowest, the title and then the date give way before the refresh button does.
  auto* label = new ElidedLabel(QString::fromStdString(title), Qt::ElideRight, this);
  label->setObjectName(QStringLiteral("landingTitle"));
  label->setFont(titleFont);
  setTextColor(label, Theme::color(ColorRole::primaryText));
  header->addWidget(label, 0);
  header->addStretch(1);
  spinner_ = new BusySpinner(this);
  spinner_->hide();
  header->addWidget(spinner_);
  updated_ = new ElidedLabel(QString(), Qt::ElideRight, this);
  updated_->setObjectName(QStringLiteral("landingUpdated"));
  updated_->setFont(Theme::font(TextStyle::caption));
  setTextColor(updated_, Theme::color(ColorRole::tertiaryText));
  updated_->hide();
  header->addWidget(updated_);
  refresh_ = new QToolButton(this);
  refresh_->setObjectName(QStringLiteral("landingRefresh"));
  refresh_->setAutoRaise(true);
  refresh_->setIcon(Symbols::icon(DiscoverItemTexts::refreshSymbol));
  refresh_->setToolTip(qText(DiscoverItemTexts::refreshHelp));
  refresh_->setAccessibleName(qText(DiscoverItemTexts::refreshHelp));
  // The spinner, the age and this button stay hidden until setHeader asks for them.
  refresh_->hide();
  connect(refresh_, &QToolButton::clicked, this, [this] {
    if (onRefresh) onRefresh();
  });
  header->addWidget(refresh_);
  column->addLayout(header);
  cells_ = new QWidget(this);
  grid_ = new QGridLayout(cells_);
  grid_->setContentsMargins(0, 0, 0, 0);
  column->addWidget(cells_);
}

void DiscoverLandingSection::setHeader(const DiscoverItemTexts::LandingHeader& header) {
  spinner_->setVisible(header.showsProgress);
  updated_->setVisible(header.updatedText.has_value());
  // Without a text the label is only hidden and keeps its old one.
  if (header.updatedText) updated_->setText(QString::fromStdString(*header.updatedText));
  refresh_->setVisible(header.showsRefresh);
}

void DiscoverLandingSection::setItems(std::vector<std::string> ids, ViewMode mode,
                                      std::optional<std::string> selected, double gridMin,
                                      double gridMax) {
  // built_ lets the first call through even when its arguments equal the defaults, such as no ids
  // in list mode with 280 and 420. Only ids are compared, so new data behind an unchanged id does
  // not remake its cell.
  const bool same = built_ && ids == ids_ && mode == mode_ && selected == selected_ &&
                    gridMin == gridMin_ && gridMax == gridMax_;
  if (same) return;
  ids_ = std::move(ids);
  mode_ = mode;
  selected_ = std::move(selected);
  gridMin_ = gridMin;
  gridMax_ = gridMax;
  rebuild();
}

int DiscoverLandingSection::columnsFor(int width) const {
  if (mode_ == ViewMode::list) return 1;
  // n cards need n × min + (n − 1) × 14, hence the spacing added on both sides. With a minimum of
  // 280, a width of 900 gives 914 / 294, so 3 columns: they need 868, while 4 would need 1162.
  const int fit = int(std::floor((width + kLandingCardSpacing) / (gridMin_ + kLandingCardSpacing)));
  // A width below one card still gives one column; rebuild divides by this number.
  return std::max(1, fit);
}

void DiscoverLandingSection::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (built_ && columnsFor(cells_->width()) != columns_) rebuild();
}

bool DiscoverLandingSection::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
  // The filter is installed on cells only, which makes the cast valid. A cell that rebuild took
  // out but that is not deleted yet has index -1 and is left alone.
  const int index = grid_->indexOf(static_cast<QWidget*>(watched));
  const auto move = sectionMoveForKey(static_cast<QKeyEvent*>(event));
  if (index < 0 || !move) return QWidget::eventFilter(watched, event);
  const auto target =
      sectionMoveTarget(*move, mode_, cellIds_.size(), columns_, std::size_t(index));
  if (!target) return QWidget::eventFilter(watched, event);
  // onSelect runs the owner's code, which may delete this section, so self is checked before any
  // member is used again.
  QPointer<DiscoverLandingSection> self(this);
  if (onSelect) onSelect(cellIds_[*target]);
  // The selection has built the cells again: the keys go to the new one of the entry reached.
  if (!self || *target >= std::size_t(grid_->count())) return true;
  QWidget* cell = grid_->itemAt(int(*target))->widget();
  cell->setFocus(Qt::OtherFocusReason);
  // Only the nearest scroll area above is moved, with a vertical margin of 20 around the cell.
  for (QWidget* above = parentWidget(); above; above = above->parentWidget()) {
    if (auto* scroll = qobject_cast<QScrollArea*>(above)) {
      scroll->ensureWidgetVisible(cell, 0, 20);
      break;
    }
  }
  return true;
}

void DiscoverLandingSection::rebuild() {
  built_ = true;
  // The keys stay on the entry that had them (a selection builds the cells again).
  int focused = -1;
  // Climbs from the focused widget to the direct child of cells_ that contains it, so focus inside
  // a card counts as that card's. This has to come before the grid is emptied, while indexOf can
  // still find the cell.
  for (QWidget* widget = QApplication::focusWidget(); widget && focused < 0;
       widget = widget->parentWidget()) {
    if (widget->parentWidget() == cells_) focused = grid_->indexOf(widget);
  }
  // A cell may be what was clicked: it leaves now and goes once its click has returned.
  while (auto* item = grid_->takeAt(0)) {
    if (auto* widget = item->widget()) {
      widget->hide();
      widget->deleteLater();
    }
    // takeAt hands the layout item to the caller; deleting it leaves the widget alone.
    delete item;
  }
  // QGridLayout keeps its column count when emptied. Going from 3 columns to 2, the third would
  // otherwise keep its stretch and take a share of the width.
  for (int column = 0; column < grid_->columnCount(); ++column) grid_->setColumnStretch(column, 0);
  columns_ = columnsFor(cells_->width() > 0 ? cells_->width() : width());
  const bool cards = mode_ == ViewMode::grid;
  grid_->setHorizontalSpacing(cards ? kLandingCardSpacing : 0);
  grid_->setVerticalSpacing(cards ? kLandingCardSpacing : kLandingRowSpacing);
  QPointer<DiscoverLandingSection> self(this);
  cellIds_.clear();
  for (std::size_t index = 0; index < ids_.size(); ++index) {
    // A copy, because the handler can call setItems and replace ids_ while the callback is using
    // the id.
    const std::string id = ids_[index];
    const bool selected = selected_ == id;
    auto select = [self, id] {
      if (self && self->onSelect) self->onSelect(id);
    };
    QWidget* cell = nullptr;
    if (cards) {
      cell = cardFactory_ ? cardFactory_(id, selected, select) : nullptr;
      if (cell) cell->setMaximumWidth(int(gridMax_));
    } else {
      cell = new LandingRowCell(rowFactory_ ? rowFactory_(id) : nullptr, selected, select, cells_);
    }
    // An entry without a card leaves no gap: if the second of three has none, the third gets place
    // 1. With 3 columns, place 4 is row 1, column 1.
    if (!cell) continue;
    cell->setParent(cells_);
    cell->installEventFilter(this);
    const int place = int(cellIds_.size());
    cellIds_.push_back(id);
    grid_->addWidget(cell, place / columns_, place % columns_);
    cell->show();
  }
  for (int column = 0; column < columns_; ++column) grid_->setColumnStretch(column, 1);
  // Focus returns by position, and is not set when the new grid has fewer cells.
  if (focused >= 0 && focused < grid_->count()) {
    if (auto* cell = grid_->itemAt(focused)->widget()) cell->setFocus(Qt::OtherFocusReason);
  }
}

}  // namespace varno
