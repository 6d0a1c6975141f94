/*
 * Lays out the title, the wiring pill and the action buttons in one row, and keeps them in step
 * with the toolbar model. Clicks go straight to the model and change nothing here; the view
 * changes when the model notifies its observer and refresh() reads the state back. The pill and
 * the spinner paint themselves: the pill from the last state handed to it, the spinner from an
 * angle that a timer advances while it is visible.
 */
#include "Views/Shell/ToolbarView.hpp"

#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

#include "Views/Components/Contrast.hpp"
#include "Views/Components/QtText.hpp"
#include "Views/Components/Symbols.hpp"
#include "Views/Components/Theme.hpp"
#include "Views/Shell/FocusRing.hpp"
#include "Views/Shell/ReturnActivates.hpp"
#include "Views/Shell/ShellTintColor.hpp"

namespace varno {
namespace {

// Shared by sizeHint() and paintEvent(), so the width measured for the text is the width it is
// drawn with.
QFont pillFont() {
  QFont font = Theme::font(TextStyle::subheadline);
  font.setWeight(QFont::DemiBold);
  return font;
}

constexpr int kPillPaddingX = 11;
constexpr int kPillPaddingY = 5;
constexpr int kDot = 7;
constexpr int kPillSpacing = 6;

}  // namespace

WiringPill::WiringPill(QWidget* parent) : QAbstractButton(parent) {
  setObjectName(QStringLiteral("wiringPill"));
  setCursor(Qt::PointingHandCursor);
  setToolTip(qText(ToolbarModel::pillTooltip));
}

// The new text can change the width, so updateGeometry() makes the layout ask for sizeHint()
// again; update() covers a change of tint or opacity alone.
void WiringPill::setPill(const ToolbarModel::Pill& pill) {
  pill_ = pill;
  setText(QString::fromStdString(pill.text));
  setAccessibleName(QString::fromStdString(pill.accessibleName));
  updateGeometry();
  update();
}

// Text 100 wide gives 22 + 7 + 6 + 100 = 135. The parts must match what paintEvent() lays out, or
// the text loses its side padding.
QSize WiringPill::sizeHint() const {
  const QFontMetrics metrics(pillFont());
  return {kPillPaddingX * 2 + kDot + kPillSpacing + metrics.horizontalAdvance(text()),
          kPillPaddingY * 2 + metrics.height()};
}

void WiringPill::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QColor color = shellColor(pill_.tint);
  const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  // A radius of half the height turns the rounded rectangle into a capsule.
  const double radius = bounds.height() / 2;
  painter.setPen(QPen(Theme::withAlpha(color, pill_.outlineOpacity), 1));
  painter.setBrush(Theme::withAlpha(color, pill_.fillOpacity));
  painter.drawRoundedRect(bounds, radius, radius);

  const QFontMetrics metrics(pillFont());
  const int contentWidth = kDot + kPillSpacing + metrics.horizontalAdvance(text());
  // Centres the dot and text as one block. At the hinted width of 135 the block is 113 wide and
  // starts at 11, which is kPillPaddingX; a wider pill spreads the rest evenly.
  const double left = (width() - contentWidth) / 2.0;
  painter.setPen(Qt::NoPen);
  painter.setBrush(color);
  painter.drawEllipse(QRectF(left, (height() - kDot) / 2.0, kDot, kDot));
  // The tint itself may be too pale (or too dark) to read on its own faint fill.
  const QColor fill = Contrast::over(Theme::withAlpha(color, pill_.fillOpacity),
                                     Theme::color(ColorRole::windowBackground));
  // The fill is translucent, so the text colour is checked against the fill laid over the window
  // background, the colour that is really behind the letters.
  painter.setPen(Theme::readable(color, fill));
  painter.setFont(pillFont());
  painter.drawText(
      QRectF(left + kDot + kPillSpacing, 0, metrics.horizontalAdvance(text()) + 1, height()),
      Qt::AlignVCenter | Qt::AlignLeft, text());
}

BusySpinner::BusySpinner(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("refreshSpinner"));
  setFixedSize(16, 16);
}

void BusySpinner::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Motion is cosmetic: tests and screenshots (offscreen) see the still spinner.
  if (!timer_ && QGuiApplication::platformName() != QStringLiteral("offscreen")) {
    // Runs only while timer_ is zero, so a repeated show event does not start a second timer whose
    // id would overwrite the first.
    timer_ = startTimer(80);
  }
}

// A hidden spinner must not keep waking the event loop. Resetting the id to 0 lets the next show
// start a timer again.
void BusySpinner::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  if (timer_) killTimer(timer_);
  timer_ = 0;
}

void BusySpinner::timerEvent(QTimerEvent*) {
  // Twelve steps of 30 degrees every 80 ms make a full turn in about 960 ms; the remainder takes
  // 330 back to 0.
  angle_ = (angle_ + 30) % 360;
  update();
}

void BusySpinner::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The two-pixel pen reaches one pixel outside this ring, so the inset of 2 keeps the stroke
  // within the 16 by 16 widget.
  const QRectF ring = QRectF(rect()).adjusted(2, 2, -2, -2);
  painter.setPen(QPen(Theme::withAlpha(Theme::color(ColorRole::secondaryText), 0.25), 2));
  painter.drawEllipse(ring);
  painter.setPen(QPen(Theme::color(ColorRole::secondaryText), 2, Qt::SolidLine, Qt::RoundCap));
  // Qt counts arcs in sixteenths of a degree, anticlockwise from three o'clock. 90 is therefore
  // the top, and subtracting the angle turns the arc clockwise: at 30 it starts at 60 degrees and
  // sweeps 100 degrees clockwise.
  painter.drawArc(ring, (90 - angle_) * 16, -100 * 16);
}

ToolbarView::ToolbarView(ToolbarModel& model, QWidget* parent) : QWidget(parent), model_(model) {
  setObjectName(QStringLiteral("toolbar"));
  setFixedHeight(height);
  auto* layout = new QGridLayout(this);
  layout->setContentsMargins(16, 0, 12, 0);
  layout->setHorizontalSpacing(8);

  title_ = new QLabel(this);
  title_->setObjectName(QStringLiteral("toolbarTitle"));
  title_->setFont(Theme::font(TextStyle::headline));
  title_->setAccessibleDescription(QStringLiteral("header"));
  layout->addWidget(title_, 0, 0, Qt::AlignLeft | Qt::AlignVCenter);

  pill_ = new WiringPill(this);
  layout->addWidget(pill_, 0, 1, Qt::AlignCenter);
  connect(pill_, &QAbstractButton::clicked, this, [this] { model_.clickPill(); });

  auto* actions = new QWidget(this);
  auto* actionsLayout = new QHBoxLayout(actions);
  actionsLayout->setContentsMargins(0, 0, 0, 0);
  actionsLayout->setSpacing(4);
  // Sits beside the refresh button in the same layout; refresh() shows one of the two at a time,
  // so the spinner appears in the button's place.
  spinner_ = new BusySpinner(actions);
  actionsLayout->addWidget(spinner_);
  refreshButton_ = new QToolButton(actions);
  refreshButton_->setObjectName(QStringLiteral("refreshAllButton"));
  refreshButton_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  refreshButton_->setAutoRaise(true);
  refreshButton_->setIcon(Symbols::icon(ToolbarModel::refreshSymbol, ColorRole::primaryText));
  refreshButton_->setText(qText(ToolbarModel::refreshTitle));
  refreshButton_->setAccessibleName(qText(ToolbarModel::refreshTitle));
  refreshButton_->setToolTip(qText(ToolbarModel::refreshTooltip));
  actionsLayout->addWidget(refreshButton_);
  connect(refreshButton_, &QToolButton::clicked, this, [this] { model_.clickRefresh(); });
  inspectorToggle_ = new QToolButton(actions);
  inspectorToggle_->setObjectName(QStringLiteral("inspectorToggle"));
  inspectorToggle_->setAutoRaise(true);
  inspectorToggle_->setIcon(
      Symbols::icon(ToolbarModel::inspectorToggleSymbol, ColorRole::primaryText));
  actionsLayout->addWidget(inspectorToggle_);
  connect(inspectorToggle_, &QToolButton::clicked, this, [this] { model_.toggleInspector(); });
  // Tab stops that a click does not take the keyboard to; Return presses them as Space does.
  for (QAbstractButton* button :
       std::initializer_list<QAbstractButton*>{pill_, refreshButton_, inspectorToggle_}) {
    button->setFocusPolicy(Qt::TabFocus);
    returnActivates(button);
  }
  FocusRing::markCapsule(pill_);
  layout->addWidget(actions, 0, 2, Qt::AlignRight | Qt::AlignVCenter);
  // Equal side columns keep the pill in the middle of the row.
  layout->setColumnStretch(0, 1);
  layout->setColumnStretch(2, 1);

  // Comes after all the widgets exist, because refresh() touches each of them. The direct call
  // fills in the first state without waiting for a notification.
  token_ = model_.addObserver([this] { refresh(); });
  refresh();
}

// The observer captures this view, so it is removed here, and the model must still be alive at
// that point.
ToolbarView::~ToolbarView() { model_.removeObserver(token_); }

void ToolbarView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Spontaneous show events come from the window system, for example when a minimised window is
  // restored; only a show made by the application is reported to the model.
  if (!event->spontaneous()) model_.pillAppeared();
}

// Rereads everything from the model, whatever changed, so it can be called at any time and
// repeated without harm.
void ToolbarView::refresh() {
  title_->setText(QString::fromStdString(model_.sectionTitle()));
  title_->setAccessibleName(title_->text());
  pill_->setPill(model_.pill());
  const bool spinning = model_.showsSpinner();
  spinner_->setVisible(spinning);
  refreshButton_->setVisible(!spinning);
  refreshButton_->setEnabled(model_.refreshEnabled());
  inspectorToggle_->setVisible(model_.showsInspectorToggle());
  // The toggle shows only an icon, so its tooltip text also serves as the name that assistive
  // tools read.
  const auto toggleText = QString::fromStdString(model_.inspectorToggleTooltip());
  inspectorToggle_->setToolTip(toggleText);
  inspectorToggle_->setAccessibleName(toggleText);
}

}  // namespace varno
