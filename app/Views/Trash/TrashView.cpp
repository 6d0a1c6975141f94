/*
 * Shows the trash as a list of rows under a header, or a placeholder when there is nothing to
 * list. The view owns a screen model over the app, the trash and the defaults; each change the
 * model reports runs refresh(), which builds all rows again and carries the scroll position and
 * the keyboard focus over. Row buttons call the model with the item's id, while the header's
 * button only asks for confirmation through a callback. The model follows the clock only between
 * the view's show and hide events.
 */
#include "Views/Trash/TrashView.hpp"

#include <QHBoxLayout>
#include <QHideEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QToolButton>

#include "Views/Components/ButtonStyles.hpp"
#include "Views/Components/ElidedLabel.hpp"
#include "Views/Components/FocusPlace.hpp"
#include "Views/Components/Hairline.hpp"
#include "Views/Components/InspectorTextStyles.hpp"
#include "Views/Components/PlaceholderView.hpp"
#include "Views/Components/QtText.hpp"
#include "Views/Components/Symbols.hpp"
#include "Views/Components/Theme.hpp"

namespace varno {
namespace {

// Room under the last row for the command island floating over the section's bottom.

QFont mediumBody() {
  // Works on a copy, so the theme's body font keeps its weight.
  QFont font = Theme::font(TextStyle::body);
  font.setWeight(QFont::Medium);
  return font;
}

}  // namespace

// The trash, the app model and the defaults go to the screen model by reference. The clock and the
// confirmation are handed in, and the confirmation may be empty.
TrashView::TrashView(AppModel& app, TrashManager& trash, ObservableUserDefaults& defaults,
                     std::function<void()> confirmEmpty, TrashScreenModel::Clock now,
                     QWidget* parent)
    : QWidget(parent),
      model_(app, trash, defaults, std::move(now)),
      confirmEmpty_(std::move(confirmEmpty)) {
  setObjectName(QStringLiteral("trashView"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  stack_ = new QStackedWidget(this);
  layout->addWidget(stack_);

  auto* emptyState =
      new PlaceholderView(TrashScreenModel::emptySymbol, qText(TrashScreenModel::emptyTitle),
                          qText(TrashScreenModel::emptyDescription), stack_);
  emptyState->setObjectName(QStringLiteral("trashEmpty"));
  // Added first, so it is page 0 of the stack; refresh() selects it by that number.
  stack_->addWidget(emptyState);

  content_ = new QWidget(stack_);
  content_->setObjectName(QStringLiteral("trashContent"));
  auto* column = new QVBoxLayout(content_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* header = new QWidget(content_);
  header->setObjectName(QStringLiteral("trashHeader"));
  auto* headerRow = new QHBoxLayout(header);
  headerRow->setContentsMargins(20, 14, 20, 14);
  headerRow->setSpacing(12);
  auto* titles = new QVBoxLayout();
  titles->setSpacing(2);
  count_ = new QLabel(header);
  count_->setObjectName(QStringLiteral("trashCount"));
  count_->setFont(Theme::font(TextStyle::headline));
  titles->addWidget(count_);
  retention_ = new QLabel(header);
  retention_->setObjectName(QStringLiteral("trashRetention"));
  retention_->setFont(Theme::font(TextStyle::caption));
  // The retention text may take several lines, so a narrow window wraps it instead of widening the
  // header.
  retention_->setWordWrap(true);
  setTextColor(retention_, Theme::color(ColorRole::secondaryText));
  titles->addWidget(retention_);
  headerRow->addLayout(titles, 1);
  empty_ = new QPushButton(qText(TrashScreenModel::emptyTrashTitle), header);
  empty_->setObjectName(QStringLiteral("emptyTrashHeaderButton"));
  empty_->setIcon(Symbols::icon(TrashScreenModel::emptyTrashSymbol, ColorRole::red));
  applyButtonLook(empty_, ButtonLook::bordered, true);
  // Nothing is emptied here: the click only asks, and without a callback it does nothing.
  connect(empty_, &QPushButton::clicked, this, [this] {
    if (confirmEmpty_) confirmEmpty_();
  });
  headerRow->addWidget(empty_, 0, Qt::AlignVCenter);
  column->addWidget(header);
  column->addWidget(hairline(content_));

  list_ = new QScrollArea(content_);
  list_->setObjectName(QStringLiteral("trashList"));
  list_->setFrameShape(QFrame::NoFrame);
  // The page follows the viewport's width, so with the horizontal bar off the rows shorten their
  // texts rather than scroll sideways.
  list_->setWidgetResizable(true);
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list_->viewport()->setAutoFillBackground(false);
  column->addWidget(list_, 1);
  stack_->addWidget(content_);

  // The stack, the header's labels and the list must exist before this, as refresh() uses them at
  // once.
  token_ = model_.addObserver([this] { refresh(); });
  refresh();
}

TrashView::~TrashView() { model_.removeObserver(token_); }

void TrashView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // A spontaneous event comes from the window system, for example when a minimised window returns.
  // The view was not hidden by the program then, so the model is not told that it appeared again.
  if (event->spontaneous()) return;
  model_.appeared();
  model_.setFollowsClock(true);
}

void TrashView::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  // The counterpart of showEvent(): the clock stops when the program hides the view, such as on a
  // change of section, and runs on while the window is merely minimised.
  if (!event->spontaneous()) model_.setFollowsClock(false);
}

// Replaces the whole page of rows instead of comparing old and new. This also runs while the
// placeholder is up, so the hidden list does not keep rows that are gone.
void TrashView::refresh() {
  if (model_.showsEmptyState()) {
    stack_->setCurrentIndex(0);
  } else {
    stack_->setCurrentWidget(content_);
  }
  count_->setText(qText(model_.countText()));
  retention_->setText(qText(model_.retentionDescription()));
  // The rows are built anew in a page of their own; the old page goes once the event that
  // changed the list is over.
  const int scrolled = list_->verticalScrollBar()->value();
  // A row's button that held the keys hands them to its counterpart in the new page (the clock
  // rebuilds the rows while the user may be tabbing through them).
  const auto focus = list_->widget() ? focusPlaceIn(list_->widget()) : std::nullopt;
  // Scroll position and focus are read above, before the page is taken out, because both are lost
  // with it. takeWidget() hands the page's ownership to this function, so it has to be deleted
  // here. The deletion is deferred because a row's own click can lead to this refresh, and its
  // button must outlive its signal.
  if (QWidget* old = list_->takeWidget()) {
    old->hide();
    old->deleteLater();
  }
  auto* page = new QWidget();
  page->setObjectName(QStringLiteral("trashRows"));
  page->setAutoFillBackground(false);
  auto* rows = new QVBoxLayout(page);
  // Inset from the window's edges; room at the bottom for the command island over the list.
  rows->setContentsMargins(20, 8, 20, islandRoom_);
  rows->setSpacing(0);
  const auto items = model_.rows();
  for (std::size_t i = 0; i < items.size(); ++i) {
    // A line goes before every row but the first, so three rows get two lines and none hangs below
    // the last.
    if (i > 0) rows->addWidget(hairline(page));
    rows->addWidget(makeRow(items[i], page));
  }
  // Keeps a short list at the top instead of spreading its rows over the height.
  rows->addStretch(1);
  list_->setWidget(page);
  // A widget given to a scroll area that is already visible stays hidden until it is shown.
  page->show();
  if (focus) restoreFocusPlace(page, *focus);
  // Set after the new page is in place, as the bar's range depends on the page and a value outside
  // the range is clamped.
  list_->verticalScrollBar()->setValue(scrolled);
}

// Stores the room for pages built later and applies it to the current one at once. With a room of
// 80, the present rows get margins of 20, 8, 20 and 80, and the next refresh() uses the same; the
// first three must match the ones set there.
void TrashView::setIslandClearance(int room) {
  if (room == islandRoom_) return;
  islandRoom_ = room;
  if (QWidget* page = list_->widget()) page->layout()->setContentsMargins(20, 8, 20, room);
}

// Builds one row for the given page. The object name carries the item's id, while the names of the
// parts inside repeat from row to row.
QWidget* TrashView::makeRow(const TrashScreenModel::Row& item, QWidget* page) {
  auto* row = new QWidget(page);
  row->setObjectName(QStringLiteral("trashRow.") + QString::fromStdString(item.id));
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 4, 0, 4);
  layout->setSpacing(12);
  auto* icon = new QLabel(row);
  icon->setPixmap(Symbols::icon(item.symbol, ColorRole::accent).pixmap(16, 16));
  // The 16-wide symbol is centred in 24, leaving 4 on each side, so with the spacing of 12 the
  // texts of every row start 36 from its edge.
  icon->setFixedWidth(24);
  icon->setAlignment(Qt::AlignCenter);
  layout->addWidget(icon);

  auto* texts = new QVBoxLayout();
  texts->setSpacing(2);
  auto* name = new ElidedLabel(QString::fromStdString(item.name), Qt::ElideMiddle, row);
  name->setObjectName(QStringLiteral("trashName"));
  name->setFont(mediumBody());
  // Both lines may grow to the column's width: the column is as narrow as its narrowest line
  // would otherwise allow.
  name->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  texts->addWidget(name);
  auto* subtitle = new ElidedLabel(QString::fromStdString(item.subtitle), Qt::ElideRight, row);
  subtitle->setObjectName(QStringLiteral("trashSubtitle"));
  subtitle->setFont(Theme::font(TextStyle::caption));
  subtitle->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  setTextColor(subtitle, Theme::color(ColorRole::secondaryText));
  texts->addWidget(subtitle);
  layout->addLayout(texts);
  layout->addSpacing(8);
  // Takes the width the texts do not need, which keeps the buttons at the trailing edge.
  layout->addStretch(1);

  auto* restore = new QPushButton(qText(TrashScreenModel::restoreTitle), row);
  restore->setObjectName(QStringLiteral("restore"));
  restore->setToolTip(QString::fromStdString(item.restoreHelp));
  applyButtonLook(restore, ButtonLook::bordered);
  // A fixed size makes the texts give way in a narrow window, not the button.
  restore->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  layout->addWidget(restore);
  auto* remove = new QToolButton(row);
  remove->setObjectName(QStringLiteral("deleteNow"));
  remove->setIcon(Symbols::icon(TrashScreenModel::deleteSymbol, ColorRole::secondaryText));
  remove->setAutoRaise(true);
  remove->setToolTip(qText(TrashScreenModel::deleteHelp));
  // The button has only a symbol, so a screen reader needs the name in words.
  remove->setAccessibleName(qText(TrashScreenModel::deleteHelp));
  layout->addWidget(remove);

  // The row goes at the next refresh; the click that removed it finishes first.
  const std::string id = item.id;
  // The id is captured by value: the item belongs to a list local to refresh(), which is gone by
  // the time a button is clicked.
  connect(restore, &QPushButton::clicked, this, [this, id] { model_.restore(id); });
  connect(remove, &QToolButton::clicked, this, [this, id] { model_.deleteNow(id); });
  return row;
}

}  // namespace varno
