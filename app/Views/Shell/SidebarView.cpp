/*
 * Shows the model's sections as a list and sends the user's choice back to the model. Data flows
 * one way through refresh(), which copies titles, symbols and badges into item data roles that the
 * delegate reads back when it paints. Control flows the other way through the list's row change,
 * which selects the section in the model and then refreshes. A flag keeps the two from feeding
 * each other. List rows and model rows share their index, and both directions depend on that.
 */
#include "Views/Shell/SidebarView.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include "Views/Components/Symbols.hpp"
#include "Views/Components/Theme.hpp"

namespace varno {
namespace {

// Qt::UserRole itself holds the symbol name, so the extra roles start one above it.
constexpr int kBadgeRole = SidebarView::badgeRole;
constexpr int kSectionRole = Qt::UserRole + 2;

// Rows drawn like a desktop sidebar: rounded accent selection, symbol, title and a badge.
class SidebarDelegate final : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
    return {SidebarView::width - 16, 30};
  }

  // Paints the whole row itself and never calls the base class, so whatever a row should show has
  // to be drawn here.
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    // The view hands over its own painter, so the pen, brush, font and render hint set here are
    // put back by restore() at the end.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // The selection is drawn in the accent while the sidebar has the keyboard focus and in a
    // quiet grey otherwise, as desktop sidebars show where the keys go.
    const bool focused = option.widget && option.widget->hasFocus();
    // True only for a selected row in a focused list. Code that must also cover the grey,
    // unfocused selection tests State_Selected directly.
    const bool selected = (option.state & QStyle::State_Selected) && focused;
    const QRectF row = QRectF(option.rect).adjusted(6, 1, -6, -1);
    if (option.state & QStyle::State_Selected) {
      painter->setPen(Qt::NoPen);
      painter->setBrush(selected ? Theme::color(ColorRole::accentFill)
                                 : Theme::color(ColorRole::quaternaryText));
      painter->drawRoundedRect(row, 6, 6);
    }
    const QColor foreground =
        selected ? Theme::color(ColorRole::onAccent) : Theme::color(ColorRole::primaryText);
    const QIcon icon = qvariant_cast<QIcon>(index.data(Qt::DecorationRole));
    const QString symbol = index.data(Qt::UserRole).toString();
    // The symbol is tinted anew at each paint: accent on plain and grey rows, but the row's
    // foreground on the accent fill, where an accent symbol would vanish.
    const QIcon tinted = Symbols::icon(symbol.toStdString(),
                                       selected ? foreground : Theme::color(ColorRole::accent));
    tinted.paint(painter, QRect(int(row.left()) + 8, int(row.center().y()) - 8, 16, 16));
    painter->setPen(foreground);
    painter->setFont(Theme::font(TextStyle::body));
    // The symbol covers 8 to 24 from the row's left edge, so text starting at 32 leaves a gap of
    // 8.
    const QRectF textRect = row.adjusted(32, 0, -8, 0);
    painter->drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft, index.data().toString());
    const QString badge = index.data(kBadgeRole).toString();
    if (!badge.isEmpty()) {
      painter->setFont(Theme::font(TextStyle::caption));
      // The floor of 20 keeps a short badge wider than its height of 16: text 7 wide would give 17
      // and gets 20, text 14 wide gets 24.
      const int badgeWidth = std::max(20, painter->fontMetrics().horizontalAdvance(badge) + 10);
      const QRectF badgeRect(row.right() - 8 - badgeWidth, row.center().y() - 8, badgeWidth, 16);
      painter->setPen(Qt::NoPen);
      painter->setBrush(Qt::NoBrush);
      painter->setPen(QPen(option.state & QStyle::State_Selected
                               ? foreground
                               : Theme::color(ColorRole::secondaryText),
                           1));
      // Moving in by half a pixel keeps the one-pixel outline inside the badge's rectangle and on
      // whole pixels.
      painter->drawRoundedRect(badgeRect.adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
      painter->setPen(option.state & QStyle::State_Selected
                          ? foreground
                          : Theme::color(ColorRole::secondaryText));
      painter->drawText(badgeRect, Qt::AlignCenter, badge);
    }
    painter->restore();
    (void)icon;
  }
};

}  // namespace

SidebarView::SidebarView(SidebarModel& model, QWidget* parent) : QWidget(parent), model_(model) {
  setObjectName(QStringLiteral("sidebar"));
  setFixedWidth(width);
  setAutoFillBackground(true);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, Theme::color(ColorRole::sidebarBackground));
  palette.setColor(QPalette::Base, Theme::color(ColorRole::sidebarBackground));
  setPalette(palette);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 14, 0, 0);
  layout->setSpacing(6);
  auto* title = new QLabel(QString::fromUtf8(SidebarModel::navigationTitle.data(),
                                             int(SidebarModel::navigationTitle.size())), this);
  title->setObjectName(QStringLiteral("sidebarTitle"));
  title->setFont(Theme::font(TextStyle::headline));
  title->setContentsMargins(16, 0, 0, 4);
  layout->addWidget(title);

  list_ = new QListWidget(this);
  list_->setObjectName(QStringLiteral("sidebarList"));
  list_->setFrameShape(QFrame::NoFrame);
  // The list does not take ownership of a delegate; the parent given here is what deletes it.
  list_->setItemDelegate(new SidebarDelegate(list_));
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The sidebar takes the focus (a click or Tab) and Up/Down move between the sections.
  list_->setFocusPolicy(Qt::StrongFocus);
  // Item views fill their background with the Base role, which is why the palette sets Base as
  // well as Window.
  list_->setPalette(palette);
  layout->addWidget(list_, 1);

  // Left empty for callers to fill through footSlot(). The list above takes all the stretch, which
  // holds this at the bottom.
  foot_ = new QWidget(this);
  foot_->setObjectName(QStringLiteral("sidebarFoot"));
  auto* footLayout = new QVBoxLayout(foot_);
  footLayout->setContentsMargins(8, 0, 8, 8);
  layout->addWidget(foot_);

  // Skips changes that refresh() itself makes. A row outside the model's rows, such as the -1 of a
  // list with no current row, clears the selection. The closing refresh() puts the list back in
  // step with whatever selection the model then holds.
  connect(list_, &QListWidget::currentRowChanged, this, [this](int row) {
    if (refreshing_) return;
    const auto rows = model_.rows();
    model_.select(row >= 0 && row < int(rows.size()) ? std::optional(rows[row].section)
                                                     : std::nullopt);
    refresh();
  });
  token_ = model_.addObserver([this] { refresh(); });
  refresh();
}

// The observer captures this view, so it must go before the view does; the model therefore has to
// outlive the view.
SidebarView::~SidebarView() { model_.removeObserver(token_); }

// The flag is up for the whole update because setCurrentRow() emits currentRowChanged, which would
// otherwise select in the model again from inside its own notification. Items are reused, so each
// pass rewrites all their roles.
void SidebarView::refresh() {
  refreshing_ = true;
  const auto rows = model_.rows();
  while (list_->count() < int(rows.size())) list_->addItem(new QListWidgetItem());
  for (int index = 0; index < int(rows.size()); ++index) {
    auto* item = list_->item(index);
    const auto& row = rows[index];
    item->setText(QString::fromStdString(row.title));
    item->setData(Qt::UserRole, QString::fromStdString(row.symbol));
    // No badge is stored as an empty string, which the delegate skips; this also wipes a badge the
    // reused item had before.
    item->setData(kBadgeRole, row.badge ? QString::fromStdString(*row.badge) : QString());
    item->setData(kSectionRole, index);
    if (row.section == model_.selection()) list_->setCurrentRow(index);
  }
  list_->viewport()->update();
  refreshing_ = false;
}

}  // namespace varno
