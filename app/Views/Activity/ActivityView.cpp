/*
 * Shows the model's calls as one list of drawn rows, or a placeholder when the model has nothing
 * to show. The constructor builds both pages of a stack and then observes the model; a change
 * leads to refresh(), which drops the rows and builds them again. A row is a plain list item whose
 * roles carry its kind and texts, and the delegate reads these roles back to size and paint it.
 * View and delegate share the island's height through a reference, so a new height needs only a
 * new layout.
 */
#include "Views/Activity/ActivityView.hpp"

#include <QPainter>
#include <QShowEvent>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include "Views/Components/PlaceholderView.hpp"
#include "Views/Components/QtText.hpp"
#include "Views/Components/Symbols.hpp"
#include "Views/Components/Theme.hpp"
#include "Views/Shell/ShellTintColor.hpp"

namespace varno {
namespace {

using RowKind = ActivityView::RowKind;

// Takes the monospaced face but the callout's pixel size, so that tool names match the callout
// text in height.
QFont monospacedCallout() {
  QFont font = Theme::font(TextStyle::monospaced);
  font.setPixelSize(Theme::font(TextStyle::callout).pixelSize());
  return font;
}

QFont semiboldCaption() {
  QFont font = Theme::font(TextStyle::caption);
  font.setWeight(QFont::DemiBold);
  return font;
}

// Draws the list's rows: section headers, tool counts and calls, each from its item's roles.
class ActivityDelegate final : public QStyledItemDelegate {
 public:
  // `islandRoom`: the height of the blank row under the list.
  ActivityDelegate(const int& islandRoom, QObject* parent)
      : QStyledItemDelegate(parent), islandRoom_(islandRoom) {}

  // The heights are fixed per kind, and paint() places its texts within them: a call needs 40 for
  // two lines of text, a tool count 28 for one.
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    switch (RowKind(index.data(ActivityView::kindRole).toInt())) {
      case RowKind::header:
        return {option.rect.width(), 34};
      case RowKind::toolCount:
        return {option.rect.width(), 28};
      case RowKind::call:
        return {option.rect.width(), 40};
      case RowKind::bottomMargin:
        // Read through the reference at each layout, so the row follows the view's current value.
        return {option.rect.width(), islandRoom_};
    }
    return {option.rect.width(), 28};
  }

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // The texts keep 20 pixels from both edges, the same inset that separator() uses.
    const QRect row = option.rect.adjusted(20, 0, -20, 0);
    const QString text = index.data(Qt::DisplayRole).toString();
    switch (RowKind(index.data(ActivityView::kindRole).toInt())) {
      case RowKind::header: {
        painter->setFont(Theme::font(TextStyle::headline));
        painter->setPen(Theme::color(ColorRole::primaryText));
        painter->drawText(row.adjusted(0, 10, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, text);
        break;
      }
      case RowKind::toolCount: {
        const QString count = index.data(ActivityView::countRole).toString();
        painter->setFont(semiboldCaption());
        // Measured while the count's own font is set; after the switch to the name's font the
        // width would be wrong. In a 400 wide item the row is 360 wide, so a count of 18 leaves
        // the name 360 - 18 - 12 = 330, and a longer name is cut in the middle.
        const int countWidth = painter->fontMetrics().horizontalAdvance(count);
        painter->setPen(
            Theme::readable(Theme::color(ColorRole::accent), option.palette.color(QPalette::Base)));
        painter->drawText(row, Qt::AlignRight | Qt::AlignVCenter, count);
        painter->setFont(monospacedCallout());
        painter->setPen(Theme::color(ColorRole::primaryText));
        const QRect nameRect = row.adjusted(0, 0, -countWidth - 12, 0);
        painter->drawText(
            nameRect, Qt::AlignLeft | Qt::AlignVCenter,
            painter->fontMetrics().elidedText(text, Qt::ElideMiddle, nameRect.width()));
        separator(painter, option.rect);
        break;
      }
      case RowKind::call: {
        const bool ok = index.data(ActivityView::okRole).toBool();
        // The detail role holds the symbol's name for a call; the colour comes from the ok role
        // alone.
        const QString symbol = index.data(ActivityView::detailRole).toString();
        Symbols::icon(symbol.toStdString(), Theme::color(ok ? ColorRole::green : ColorRole::red))
            .paint(painter, QRect(row.left(), row.center().y() - 8, 16, 16));
        const QString time = index.data(ActivityView::timeRole).toString();
        painter->setFont(Theme::font(TextStyle::caption));
        const int timeWidth = painter->fontMetrics().horizontalAdvance(time);
        painter->setPen(Theme::color(ColorRole::tertiaryText));
        painter->drawText(row, Qt::AlignRight | Qt::AlignVCenter, time);
        const QString server = index.data(ActivityView::serverRole).toString();
        // The left inset of 26 clears the 16 wide symbol plus a gap of 10; on the right the time
        // keeps its measured width plus 12.
        const QRect texts = row.adjusted(26, 2, -timeWidth - 12, -2);
        painter->setFont(monospacedCallout());
        painter->setPen(Theme::color(ColorRole::primaryText));
        const int toolHeight = painter->fontMetrics().height();
        const int serverHeight = QFontMetrics(Theme::font(TextStyle::caption)).height();
        // The one or two lines are centred as a block. With heights 16 and 14 the stack is 16 + 2
        // + 14 = 32, so it starts 16 above the centre; without a server line it is 16 and starts 8
        // above.
        const int stack = server.isEmpty() ? toolHeight : toolHeight + 2 + serverHeight;
        const int top = texts.center().y() - stack / 2;
        painter->drawText(QRect(texts.left(), top, texts.width(), toolHeight),
                          Qt::AlignLeft | Qt::AlignVCenter,
                          painter->fontMetrics().elidedText(text, Qt::ElideMiddle, texts.width()));
        if (!server.isEmpty()) {
          painter->setFont(Theme::font(TextStyle::caption));
          painter->setPen(Theme::color(ColorRole::secondaryText));
          painter->drawText(
              QRect(texts.left(), top + toolHeight + 2, texts.width(), serverHeight),
              Qt::AlignLeft | Qt::AlignVCenter,
              painter->fontMetrics().elidedText(server, Qt::ElideRight, texts.width()));
        }
        separator(painter, option.rect);
        break;
      }
      case RowKind::bottomMargin:
        break;
    }
    painter->restore();
  }

 private:
  static void separator(QPainter* painter, const QRect& rect) {
    painter->setPen(QPen(Theme::color(ColorRole::separator), 1));
    painter->drawLine(rect.left() + 20, rect.bottom(), rect.right() - 20, rect.bottom());
  }

  // Refers to the view's own field, so the view must outlive any use of the delegate.
  const int& islandRoom_;
};

// Passing the list to the item's constructor appends the item and gives the list ownership. With
// only the enabled flag set, a row can be neither selected nor edited.
QListWidgetItem* item(QListWidget* list, RowKind kind, const QString& text) {
  auto* item = new QListWidgetItem(text, list);
  item->setData(ActivityView::kindRole, int(kind));
  item->setFlags(Qt::ItemIsEnabled);
  return item;
}

}  // namespace

ActivityView::ActivityView(ActivityModel& model, QWidget* parent) : QWidget(parent), model_(model) {
  setObjectName(QStringLiteral("activityView"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  stack_ = new QStackedWidget(this);
  layout->addWidget(stack_);
  empty_ = new PlaceholderView(ActivityModel::emptySymbol, qText(ActivityModel::emptyTitle),
                               qText(ActivityModel::emptyDescription), stack_);
  empty_->setObjectName(QStringLiteral("activityEmpty"));
  stack_->addWidget(empty_);
  list_ = new QListWidget(stack_);
  list_->setObjectName(QStringLiteral("activityList"));
  list_->setFrameShape(QFrame::NoFrame);
  // The field already has its default value here, since member initialisers run before the
  // constructor's body.
  list_->setItemDelegate(new ActivityDelegate(islandRoom_, list_));
  list_->setSelectionMode(QAbstractItemView::NoSelection);
  list_->setFocusPolicy(Qt::NoFocus);
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  list_->setUniformItemSizes(false);
  QPalette palette = list_->palette();
  palette.setColor(QPalette::Base, Theme::color(ColorRole::windowBackground));
  list_->setPalette(palette);
  stack_->addWidget(list_);

  // Registered once both pages exist, because refresh() touches the stack, the placeholder and the
  // list. The direct call after it fills the view with what the model holds already.
  token_ = model_.addObserver([this] { refresh(); });
  refresh();
}

// The observer captures this view, so it must be gone before the view is. The model is held by
// reference and has to outlive the view.
ActivityView::~ActivityView() { model_.removeObserver(token_); }

void ActivityView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Spontaneous events come from the window system, as when the window is minimised or restored.
  // Leaving them out here and in hideEvent() keeps the two model calls to shows and hides made
  // within the application.
  if (!event->spontaneous()) model_.appeared();
}

void ActivityView::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  if (!event->spontaneous()) model_.disappeared();
}

void ActivityView::setIslandClearance(int room) {
  if (room == islandRoom_) return;
  islandRoom_ = room;
  // The item data has not changed, so the list has no reason of its own to ask for sizes again;
  // the layout is forced to make it call sizeHint().
  list_->doItemsLayout();
}

// Rebuilds the list from nothing, so it can be called at any time and as often as needed. In the
// empty state the list stays cleared behind the placeholder.
void ActivityView::refresh() {
  list_->clear();
  if (model_.showsEmptyState()) {
    stack_->setCurrentWidget(empty_);
    return;
  }
  item(list_, RowKind::header, qText(ActivityModel::mostUsedTitle));
  for (const auto& count : model_.mostUsed()) {
    auto* row = item(list_, RowKind::toolCount, QString::fromStdString(count.name));
    row->setData(countRole, QString::number(count.count));
  }
  item(list_, RowKind::header, qText(ActivityModel::recentTitle));
  for (const auto& call : model_.recentRows()) {
    auto* row = item(list_, RowKind::call, QString::fromStdString(call.toolLine));
    row->setData(detailRole, QString::fromStdString(call.symbol));
    row->setData(okRole, call.ok);
    // An absent server line is stored as empty text, which paint() takes as the sign to centre the
    // tool line alone.
    row->setData(serverRole, QString::fromStdString(call.serverLine.value_or("")));
    row->setData(timeRole, QString::fromStdString(call.timeText));
  }
  // Must be added last, since it is the blank space that lets the final call scroll clear of the
  // island.
  item(list_, RowKind::bottomMargin, QString());
  stack_->setCurrentWidget(list_);
}

}  // namespace varno
