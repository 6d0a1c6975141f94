/*
 * Builds the wiring card from its model and rebuilds all the client rows at each notification. A
 * button press goes to the model by client id; the observer added in the constructor then runs
 * refresh(), which sets the count and swaps the rows container for a new one. Row widgets are thus
 * short-lived, and what must survive a rebuild belongs in the model.
 */
#include "Views/Shell/WiringPopoverView.hpp"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QShowEvent>

#include "Views/Components/Dot.hpp"
#include "Views/Components/QtText.hpp"
#include "Views/Components/Symbols.hpp"
#include "Views/Components/Theme.hpp"
#include "Views/Shell/ShellTintColor.hpp"

namespace varno {
namespace {

// The colour goes into WindowText, the palette role a QLabel draws its plain text with; the
// label's other roles stay as they were.
QLabel* textLabel(const QString& text, TextStyle style, const QColor& color, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setFont(Theme::font(style));
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, color);
  label->setPalette(palette);
  return label;
}

// The inset is a left margin alone: with 44 the line starts 44 pixels in and still runs to the
// right edge.
QFrame* divider(QWidget* parent, int inset) {
  auto* holder = new QFrame(parent);
  auto* layout = new QHBoxLayout(holder);
  layout->setContentsMargins(inset, 0, 0, 0);
  auto* line = new QFrame(holder);
  line->setFixedHeight(1);
  // A plain child widget does not paint its Window colour by itself; without this the line would
  // be invisible.
  line->setAutoFillBackground(true);
  QPalette palette = line->palette();
  palette.setColor(QPalette::Window, Theme::color(ColorRole::separator));
  line->setPalette(palette);
  layout->addWidget(line);
  return holder;
}

// Builds one client's row as a child of `parent`. The id ends each object name, so that the same
// part can be told apart from one client to the next.
QWidget* clientRow(const WiringPopoverModel::Row& row, WiringPopoverModel& model, QWidget* parent) {
  const auto id = QString::fromStdString(row.id);
  auto* widget = new QWidget(parent);
  widget->setObjectName(QStringLiteral("clientRow.") + id);
  auto* column = new QVBoxLayout(widget);
  column->setContentsMargins(12, 10, 12, 10);
  column->setSpacing(6);

  auto* main = new QHBoxLayout();
  main->setSpacing(12);
  auto* symbol = new QLabel(widget);
  symbol->setFixedWidth(24);
  symbol->setAlignment(Qt::AlignCenter);
  symbol->setPixmap(Symbols::icon(row.symbol, ColorRole::accent).pixmap(16, 16));
  main->addWidget(symbol);
  auto* texts = new QVBoxLayout();
  texts->setSpacing(2);
  QFont nameFont = Theme::font(TextStyle::callout);
  nameFont.setWeight(QFont::Medium);
  auto* name = new QLabel(QString::fromStdString(row.displayName), widget);
  name->setFont(nameFont);
  texts->addWidget(name);
  auto* status = new QWidget(widget);
  status->setObjectName(QStringLiteral("status.") + id);
  status->setToolTip(QString::fromStdString(row.statusTooltip));
  auto* statusLayout = new QHBoxLayout(status);
  statusLayout->setContentsMargins(0, 0, 0, 0);
  statusLayout->setSpacing(4);
  statusLayout->addWidget(new Dot(6, shellColor(row.dotTint), status));
  auto* statusText = textLabel(QString::fromStdString(row.statusText), TextStyle::caption,
                               Theme::color(ColorRole::secondaryText), status);
  statusText->setObjectName(QStringLiteral("statusText.") + id);
  statusLayout->addWidget(statusText);
  statusLayout->addStretch();
  texts->addWidget(status);
  main->addLayout(texts, 1);
  auto* button = new QPushButton(QString::fromStdString(row.buttonTitle), widget);
  button->setObjectName(QStringLiteral("action.") + id);
  button->setFont(Theme::font(TextStyle::callout));
  button->setDefault(row.buttonProminent);
  // Keeps keyboard focus from making a button the default one in a dialog; the model's choice on
  // the line above stands.
  button->setAutoDefault(false);
  // The id is copied, so a click does not depend on the row this build was given. The model is
  // held by reference, as the popover owns it for longer than its rows are in use.
  QObject::connect(button, &QPushButton::clicked, widget,
                   [&model, id = row.id] { model.press(id); });
  main->addWidget(button, 0, Qt::AlignVCenter);
  column->addLayout(main);

  if (row.result) {
    auto* line = new QWidget(widget);
    line->setObjectName(QStringLiteral("result.") + id);
    auto* lineLayout = new QHBoxLayout(line);
    // Lines the outcome up with the client's name: 12 of the column's margin and 36 here make 48,
    // the same as margin 12, symbol 24 and spacing 12 in the line above.
    lineLayout->setContentsMargins(36, 0, 0, 0);
    lineLayout->setSpacing(5);
    auto* mark = new QLabel(line);
    mark->setPixmap(Symbols::icon(WiringPopoverModel::resultSymbol(*row.result),
                                  shellColor(WiringPopoverModel::resultSymbolTint(*row.result)))
                        .pixmap(11, 11));
    // Top alignment keeps the mark beside the first line when the message wraps.
    lineLayout->addWidget(mark, 0, Qt::AlignTop);
    auto* message = textLabel(QString::fromStdString(row.result->message), TextStyle::caption,
                              shellColor(WiringPopoverModel::resultTextTint(*row.result)), line);
    message->setObjectName(QStringLiteral("resultText.") + id);
    message->setWordWrap(true);
    lineLayout->addWidget(message, 1);
    column->addWidget(line);
  }
  return widget;
}

}  // namespace

WiringPopoverView::WiringPopoverView(WiringManager& wiring, QWidget* parent)
    : QFrame(parent), model_(std::make_unique<WiringPopoverModel>(wiring)) {
  setObjectName(QStringLiteral("wiringPopover"));
  setFixedWidth(WiringPopoverModel::width);
  // Leaves the corners outside the rounded shape clear; paintEvent() draws the card's ground.
  setAttribute(Qt::WA_TranslucentBackground);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  auto* header = new QWidget(this);
  auto* headerLayout = new QHBoxLayout(header);
  headerLayout->setContentsMargins(12, 12, 12, 12);
  headerLayout->setSpacing(8);
  auto* symbol = new QLabel(header);
  symbol->setPixmap(
      Symbols::icon(WiringPopoverModel::headerSymbol, ColorRole::accent).pixmap(16, 16));
  headerLayout->addWidget(symbol);
  auto* title = new QLabel(qText(WiringPopoverModel::title), header);
  title->setObjectName(QStringLiteral("wiringTitle"));
  title->setFont(Theme::font(TextStyle::headline));
  headerLayout->addWidget(title);
  headerLayout->addStretch();
  QFont countFont = Theme::font(TextStyle::caption);
  countFont.setWeight(QFont::DemiBold);
  count_ = textLabel(QString(), TextStyle::caption, Theme::color(ColorRole::secondaryText), header);
  count_->setObjectName(QStringLiteral("wiringCount"));
  count_->setFont(countFont);
  headerLayout->addWidget(count_);
  layout->addWidget(header);
  layout->addWidget(divider(this, 0));

  rows_ = new QWidget(this);
  layout->addWidget(rows_);

  // Adding the observer does not fill the card, hence the direct refresh() after it.
  token_ = model_->addObserver([this] { refresh(); });
  refresh();
}

// The observer captures `this`, so it is removed here, while model_ is still alive; members are
// destroyed after this body.
WiringPopoverView::~WiringPopoverView() { model_->removeObserver(token_); }

void WiringPopoverView::showEvent(QShowEvent* event) {
  QFrame::showEvent(event);
  // A spontaneous show comes from the window system, such as a restore after minimising, and does
  // not count as a new opening.
  if (!event->spontaneous()) model_->appeared();
}

// Replaces the rows as a whole instead of updating them in place. The new container is filled
// first and then takes the old one's position in the layout.
void WiringPopoverView::refresh() {
  count_->setText(QString::fromStdString(model_->countText()));
  // A press rebuilds the rows from inside its own button's click: the old rows go once the
  // click has returned.
  QWidget* old = rows_;
  rows_ = new QWidget(this);
  auto* rowsLayout = new QVBoxLayout(rows_);
  rowsLayout->setContentsMargins(0, 0, 0, 0);
  rowsLayout->setSpacing(0);
  for (const auto& row : model_->rows()) {
    rowsLayout->addWidget(clientRow(row, *model_, rows_));
    if (row.dividerAfter) rowsLayout->addWidget(divider(rows_, 44));
  }
  // The layout hands back the item that held the old rows; it is ours to delete.
  delete static_cast<QVBoxLayout*>(layout())->replaceWidget(old, rows_);
  old->hide();
  // Detached at once, so that until the deferred delete a search by object name among the
  // popover's children finds the new rows alone.
  old->setParent(nullptr);
  old->deleteLater();
  // The width is fixed, so just the height follows the number of rows and their outcomes.
  adjustSize();
}

void WiringPopoverView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath shape;
  // The 1-wide pen is centred on the path, so half a pixel of inset makes it cover whole pixels:
  // at a width of 340 the sides run at 0.5 and 339.5. The border is drawn last because the fills
  // would cover its inner half.
  shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
  painter.fillPath(shape, Theme::color(ColorRole::controlBackground));
  painter.fillPath(shape, Theme::withAlpha(Theme::color(ColorRole::material), 0.5));
  painter.setPen(QPen(Theme::color(ColorRole::separator), 1));
  painter.drawPath(shape);
}

}  // namespace varno
