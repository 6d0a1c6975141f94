#include "Views/Vault/SecretApprovalView.hpp"

#include <QApplication>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadialGradient>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>
#include <cmath>

#include "Views/Components/ElidedLabel.hpp"
#include "Views/Components/GlassPanel.hpp"
#include "Views/Components/QtText.hpp"
#include "Views/Components/Symbols.hpp"
#include "Views/Components/Theme.hpp"
#include "Views/Components/WrappedTextLabel.hpp"
#include "Views/Vault/GlassDurationSlider.hpp"
#include "Views/Vault/VaultTintColor.hpp"

namespace varno {
namespace {

constexpr int kApprovalPadding = 20;
constexpr int kApprovalSpacing = 16;
// A command box cut to the screen still shows a few lines.
constexpr int kCommandBoxMinHeight = 96;
constexpr int kCommandPadding = 10;
constexpr int kCommandRightPadding = 4;

QColor approvalTintColor(VaultTint tint) { return vaultColor(tint); }

double approvalLuminance(const QColor& color) {
  const auto channel = [](double value) {
    return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) +
         0.0722 * channel(color.blueF());
}

// A note's text in its tint, deepened where the light card would leave it below 4.5:1 (green
// and orange on white are); the symbol beside it keeps the pure tint.
QColor approvalNoteText(QColor tint) {
  if (Theme::isDark()) return tint;
  const double card = approvalLuminance(QColor(Qt::white));
  for (int step = 0; step < 20; ++step) {
    if ((card + 0.05) / (approvalLuminance(tint) + 0.05) >= 4.5) break;
    tint = tint.darker(108);
  }
  return tint;
}

QLabel* approvalLabel(const QString& text, QFont font, const QColor& color, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  // Texts from outside (a server's name, a variable's value) are never read as markup, which
  // could hide part of them.
  label->setTextFormat(Qt::PlainText);
  label->setFont(font);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, color);
  label->setPalette(palette);
  return label;
}

QFont approvalFont(TextStyle style, QFont::Weight weight = QFont::Normal) {
  QFont font = Theme::font(style);
  font.setWeight(weight);
  return font;
}

// The key in a circle of the accent, lit from above, with a soft shadow beneath.
class ApprovalKeyBadge final : public QWidget {
 public:
  ApprovalKeyBadge(QColor accent, QWidget* parent) : QWidget(parent), accent_(accent) {
    setFixedSize(64, 61);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF circle(6.5, 0.5, 51, 51);
    // The shadow: black at 18 %, 3 points down, fading over 6 points past the circle.
    const QPointF shadowCentre = circle.center() + QPointF(0, 3);
    QRadialGradient shadow(shadowCentre, 26 + 6);
    shadow.setColorAt(0, QColor(0, 0, 0, qRound(255 * 0.18)));
    shadow.setColorAt(26.0 / 32, QColor(0, 0, 0, qRound(255 * 0.18)));
    shadow.setColorAt(1, QColor(0, 0, 0, 0));
    painter.setPen(Qt::NoPen);
    painter.setBrush(shadow);
    painter.drawEllipse(shadowCentre, 32, 32);
    QLinearGradient gradient(circle.topLeft(), circle.bottomLeft());
    gradient.setColorAt(0, accent_.lighter(125));
    gradient.setColorAt(1, accent_.darker(115));
    painter.setBrush(gradient);
    painter.setPen(QPen(QColor(255, 255, 255, qRound(255 * 0.15)), 1));
    painter.drawEllipse(circle);
    const QPixmap key = Symbols::icon("key.horizontal.fill", QColor(Qt::white)).pixmap(22, 22);
    painter.drawPixmap(QPointF(circle.center().x() - 11, circle.center().y() - 11), key);
  }

 private:
  QColor accent_;
};

// The command in a dark rounded box, as tall as the whole wrapped command unless the panel
// limits it to what the screen holds; then it scrolls.
class ApprovalCommandBox final : public QWidget {
 public:
  ApprovalCommandBox(const QString& command, int width, const QString& boxName,
                     const QString& textName, QWidget* parent)
      : QWidget(parent) {
    setObjectName(boxName);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kCommandPadding, kCommandPadding, kCommandRightPadding,
                               kCommandPadding);
    text_ = new QPlainTextEdit(command, this);
    text_->setObjectName(textName);
    text_->setReadOnly(true);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text_->setFrameShape(QFrame::NoFrame);
    text_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // The box is as tall as its text, so it needs no scroll bar; one shown while the text box
    // is not yet on screen (when it cannot tell) would narrow the text and keep itself needed.
    text_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    text_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    text_->document()->setDocumentMargin(0);
    QFont font = Theme::font(TextStyle::monospaced);
    font.setPixelSize(Theme::font(TextStyle::caption).pixelSize());
    text_->setFont(font);
    QPalette palette = text_->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Text, Theme::color(ColorRole::primaryText));
    text_->setPalette(palette);
    text_->viewport()->setAutoFillBackground(false);
    layout->addWidget(text_);
    fullHeight_ = textHeight(width - kCommandPadding - kCommandRightPadding) + 2 * kCommandPadding;
    setFixedHeight(fullHeight_);
  }

  // At most `height`, never less than a few lines; what does not fit scrolls.
  void limitTo(int height) {
    setFixedHeight(std::min(fullHeight_, std::max(height, kCommandBoxMinHeight)));
    text_->setVerticalScrollBarPolicy(scrolls() ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
  }
  // Less than the whole command is in view at once.
  bool scrolls() const { return height() < fullHeight_; }
  // Whether the command's last line is in view: the bar at its end, or, before the bar has its
  // range (it comes later than the first paint), the last line's height inside the text's view.
  // Only the line's height counts: the end's cursor stands past a line that fills the box and
  // overhangs its right edge, with the line itself whole in sight.
  bool endInView() const {
    const QScrollBar* bar = text_->verticalScrollBar();
    // The bar holds back a check that the layout has not caught up with.
    if (bar->maximum() > 0) return bar->value() >= bar->maximum();
    QTextCursor end(text_->document());
    end.movePosition(QTextCursor::End);
    const QRect line = text_->cursorRect(end);
    return line.top() >= 0 && line.bottom() < text_->viewport()->height();
  }
  QPlainTextEdit* text() const { return text_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    painter.fillPath(path, QColor(0, 0, 0, qRound(255 * 0.18)));
    painter.setPen(QPen(QColor(255, 255, 255, qRound(255 * 0.08)), 1));
    painter.drawPath(path);
  }

 private:
  // The height of the command wrapped at `width`, laid out as the text box lays out each of its
  // blocks, so the box shows it all without a scroll bar.
  int textHeight(int width) const {
    const QTextDocument* document = text_->document();
    qreal height = 0;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
      QTextLayout layout(block.text(), text_->font());
      layout.setTextOption(document->defaultTextOption());
      layout.beginLayout();
      for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLeadingIncluded(true);
        line.setLineWidth(std::max(width, 1));
        height += line.height();
        if (line.leading() < 0) height += std::ceil(line.leading());
      }
      layout.endLayout();
    }
    // The text box counts a line as in view only when it ends a pixel above its bottom.
    return static_cast<int>(std::ceil(height)) + 1;
  }

  QPlainTextEdit* text_;
  int fullHeight_ = 0;
};

// The card's two large buttons: "Allow" filled with the card's accent, "Don't Allow" plain, each
// with a focus ring, drawn here so the fill keeps its accent on any style.
class ApprovalButton final : public QPushButton {
 public:
  ApprovalButton(const QString& text, std::optional<QColor> fill, QWidget* parent)
      : QPushButton(text, parent), fill_(fill) {
    setMinimumSize(116, 32);
    setAutoDefault(false);
    setCursor(Qt::PointingHandCursor);
    setFont(Theme::font(TextStyle::body));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF shape = QRectF(rect()).adjusted(2, 2, -2, -2);
    QColor fill = fill_.value_or(Theme::color(ColorRole::controlBackground));
    if (isDown()) fill = fill.darker(112);
    // Not yet pressable ("Allow" before the end of what runs was in view): faded.
    if (!isEnabled()) painter.setOpacity(0.45);
    painter.setPen(fill_ ? Qt::NoPen : QPen(Theme::color(ColorRole::separator), 1));
    painter.setBrush(fill);
    painter.drawRoundedRect(shape, 8, 8);
    if (hasFocus()) {
      painter.setBrush(Qt::NoBrush);
      painter.setPen(QPen(Theme::withAlpha(Theme::color(ColorRole::accent), 0.6), 2));
      painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 9, 9);
    }
    // Dark text on a light fill (a monotone accent in the dark appearance), else white.
    const QColor text = !fill_                      ? Theme::color(ColorRole::primaryText)
                        : fill_->lightnessF() > 0.6 ? QColor(0x1D, 0x1D, 0x1F)
                                                    : QColor(Qt::white);
    painter.setPen(text);
    painter.setFont(font());
    painter.drawText(shape, Qt::AlignCenter, this->text());
  }

 private:
  std::optional<QColor> fill_;
};

// The secret's name on a grey capsule.
class ApprovalSecretChip final : public QWidget {
 public:
  ApprovalSecretChip(const QString& name, int maxWidth, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("secretChip"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 6, 12, 6);
    label_ = new ElidedLabel(name, Qt::ElideMiddle, this);
    label_->setObjectName(QStringLiteral("secretName"));
    QFont font = Theme::font(TextStyle::monospaced);
    font.setPixelSize(Theme::font(TextStyle::callout).pixelSize());
    font.setWeight(QFont::Medium);
    label_->setFont(font);
    QPalette palette = label_->palette();
    palette.setColor(QPalette::WindowText, Theme::color(ColorRole::primaryText));
    label_->setPalette(palette);
    layout->addWidget(label_);
    const int wanted = QFontMetrics(font).horizontalAdvance(name) + 24 + 2;
    setMaximumWidth(maxWidth);
    setMinimumWidth(std::min(wanted, maxWidth));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    painter.fillPath(path, Theme::color(ColorRole::quaternaryText));
  }

 private:
  ElidedLabel* label_;
};

}  // namespace

SecretApprovalView::SecretApprovalView(ApprovalViewModel model, QColor accent, Resolve resolve,
                                       Dispatcher& dispatcher, KeysDown keysDown, QWidget* parent)
    : QWidget(parent),
      model_(std::move(model)),
      accent_(accent),
      resolve_(std::move(resolve)),
      gate_(dispatcher),
      keysDown_(std::move(keysDown)) {
  setObjectName(QStringLiteral("secretApprovalView"));
  setAttribute(Qt::WA_TranslucentBackground);
  const int width = model_.cardWidth();
  const int inner = width - 2 * kApprovalPadding;
  setFixedWidth(width);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  card_ = new GlassPanel(this, 24);
  card_->setObjectName(QStringLiteral("approvalCard"));
  card_->setGlassID(QStringLiteral("approval"));
  outer->addWidget(card_);
  auto* column = new QVBoxLayout(card_);
  column->setContentsMargins(kApprovalPadding, kApprovalPadding, kApprovalPadding,
                             kApprovalPadding);
  column->setSpacing(kApprovalSpacing);

  column->addWidget(new ApprovalKeyBadge(accent_, card_), 0, Qt::AlignHCenter);

  auto* heading = new QVBoxLayout();
  heading->setSpacing(6);
  auto* title = approvalLabel(qText(model_.title()), approvalFont(TextStyle::headline),
                              Theme::color(ColorRole::primaryText), card_);
  title->setObjectName(QStringLiteral("approvalTitle"));
  title->setAlignment(Qt::AlignHCenter);
  title->setWordWrap(true);
  heading->addWidget(title);
  auto* subtitle = approvalLabel(qText(model_.subtitle()), approvalFont(TextStyle::callout),
                                 Theme::color(ColorRole::secondaryText), card_);
  subtitle->setObjectName(QStringLiteral("approvalSubtitle"));
  subtitle->setAlignment(Qt::AlignHCenter);
  subtitle->setWordWrap(true);
  heading->addWidget(subtitle);
  column->addLayout(heading);

  if (model_.isCommandRequest()) buildCommandBox(card_, column);

  column->addWidget(new ApprovalSecretChip(qText(model_.request().secretName), inner, card_), 0,
                    Qt::AlignHCenter);

  if (model_.destination()) buildDestinationLine(card_, column);
  if (const auto environmentNote = model_.environmentNote()) {
    addNoteRow(*environmentNote, QStringLiteral("environmentNote"), card_, column);
  }
  if (const auto interpreterNote = model_.interpreterNote()) {
    addNoteRow(*interpreterNote, QStringLiteral("interpreterNote"), card_, column);
  }
  if (const auto folderFilesNote = model_.folderFilesNote()) {
    addNoteRow(*folderFilesNote, QStringLiteral("folderFilesNote"), card_, column);
  }
  if (const auto onceOnlyNote = model_.onceOnlyNote()) {
    addNoteRow(*onceOnlyNote, QStringLiteral("onceOnlyNote"), card_, column);
  }
  if (const auto agentNote = model_.agentNote()) {
    addNoteRow(*agentNote, QStringLiteral("agentNote"), card_, column);
  }
  addNoteRow(model_.callerNote(), QStringLiteral("callerNote"), card_, column);

  if (model_.showsRememberPicker()) buildRememberPicker(card_, column);

  // Shown, and its room kept, once the command box is cut to the screen.
  scrollHint_ =
      approvalLabel(qText(ApprovalViewModel::scrollToEndHint), approvalFont(TextStyle::caption),
                    Theme::color(ColorRole::secondaryText), card_);
  scrollHint_->setObjectName(QStringLiteral("scrollHint"));
  scrollHint_->setAlignment(Qt::AlignHCenter);
  scrollHint_->setWordWrap(true);
  scrollHint_->hide();
  column->addWidget(scrollHint_);

  auto* buttons = new QHBoxLayout();
  buttons->setSpacing(10);
  auto* deny = new ApprovalButton(QStringLiteral("Don\u2019t Allow"), std::nullopt, card_);
  deny->setObjectName(QStringLiteral("denyButton"));
  allowButton_ = new ApprovalButton(QStringLiteral("Allow"), accent_, card_);
  allowButton_->setObjectName(QStringLiteral("allowButton"));
  auto* allow = allowButton_.data();
  connect(deny, &QPushButton::clicked, this, [this] { this->deny(); });
  connect(allow, &QPushButton::clicked, this, [this] { this->allow(); });
  buttons->addStretch();
  buttons->addWidget(deny);
  buttons->addWidget(allow);
  buttons->addStretch();
  column->addLayout(buttons);
  // The focus starts on the card, not on a button: a space meant for another program presses
  // nothing.
  setFocusPolicy(Qt::NoFocus);
  watch(this);
  for (QWidget* child : findChildren<QWidget*>()) watch(child);
  refreshStop();
}

void SecretApprovalView::watch(QWidget* widget) {
  if (widget) widget->installEventFilter(this);
}

void SecretApprovalView::shown() {
  // Keys that reach the window while no control has the focus pass the gate too.
  QWidget* top = window();
  watch(top == this ? nullptr : top);
  // The wait starts when the window system shows the panel, not when it was asked to, and for
  // keys when the panel has the keyboard too.
  if (QWindow* handle = top->windowHandle()) {
    handle->installEventFilter(this);
    if (handle->isExposed()) gate_.exposed();
    if (QGuiApplication::focusWindow() == handle) keyboardCame();
  }
  checkEndInView();
}

void SecretApprovalView::keyboardCame() {
  gate_.focusChanged(true, keysDown_ ? keysDown_() : std::vector<int>());
}

bool SecretApprovalView::fitHeight(int maxHeight) {
  if (!scrollBox_) return false;
  const int natural =
      hasHeightForWidth() ? heightForWidth(model_.cardWidth()) : sizeHint().height();
  const int excess = natural - maxHeight;
  if (excess <= 0) return false;
  auto* box = static_cast<ApprovalCommandBox*>(scrollBox_.data());
  scrollHint_->show();
  box->limitTo(box->height() - excess - scrollHint_->sizeHint().height() - kApprovalSpacing);
  if (!box->scrolls()) {
    scrollHint_->hide();
    return false;
  }
  // The hint keeps its room once the end was seen, so the buttons stay where they are.
  QSizePolicy policy = scrollHint_->sizePolicy();
  policy.setRetainSizeWhenHidden(true);
  scrollHint_->setSizePolicy(policy);
  gate_.endOutOfSight();
  allowButton_->setEnabled(false);
  QScrollBar* bar = box->text()->verticalScrollBar();
  connect(bar, &QScrollBar::valueChanged, this, [this] { checkEndInView(); });
  connect(bar, &QScrollBar::rangeChanged, this, [this] { checkEndInView(); });
  // Scrolled from the keyboard, the text box moves its bar without a word of it.
  connect(box->text(), &QPlainTextEdit::updateRequest, this, [this] { checkEndInView(); });
  return true;
}

void SecretApprovalView::checkEndInView() {
  // Before the box is on screen its range says nothing.
  if (gate_.isEndSeen() || !scrollBox_ || !window()->isVisible()) return;
  if (!static_cast<ApprovalCommandBox*>(scrollBox_.data())->endInView()) return;
  gate_.endSeen();
  scrollHint_->hide();
  if (allowButton_) allowButton_->setEnabled(true);
}

bool SecretApprovalView::eventFilter(QObject* watched, QEvent* event) {
  // The window system's window is watched for its exposure and the keyboard alone: its keys and
  // clicks reach the widgets next, and pass the gate there, once.
  if (auto* handle = qobject_cast<QWindow*>(watched)) {
    if (event->type() == QEvent::Expose && handle->isExposed()) gate_.exposed();
    if (event->type() == QEvent::FocusIn) keyboardCame();
    if (event->type() == QEvent::FocusOut) gate_.focusChanged(false);
    return false;
  }
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
      // A click meant for what was under the pointer before the panel came: it does nothing, and
      // its release clicks nothing either.
      if (!gate_.takesClicks()) {
        swallowingClick_ = true;
        return true;
      }
      swallowingClick_ = false;
      break;
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease:
      if (swallowingClick_) {
        if (event->type() == QEvent::MouseButtonRelease &&
            static_cast<QMouseEvent*>(event)->buttons() == Qt::NoButton) {
          swallowingClick_ = false;
        }
        return true;
      }
      break;
    case QEvent::FocusIn:
      if (auto* button = qobject_cast<QPushButton*>(watched)) {
        switch (static_cast<QFocusEvent*>(event)->reason()) {
          case Qt::TabFocusReason:
          case Qt::BacktabFocusReason:
          case Qt::MouseFocusReason:
            chosenButton_ = button;
            break;
          case Qt::ActiveWindowFocusReason:
          case Qt::PopupFocusReason:
            // The focus comes back to where the user left it.
            break;
          default:
            chosenButton_ = nullptr;
        }
      }
      break;
    case QEvent::ShortcutOverride:
      // While keys do not count, no shortcut of the application takes one either.
      if (!gate_.takesKeys()) {
        event->accept();
        return true;
      }
      break;
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
      return filterKey(static_cast<QKeyEvent*>(event));
    default:
      break;
  }
  return QWidget::eventFilter(watched, event);
}

bool SecretApprovalView::filterKey(QKeyEvent* event) {
  using Key = ApprovalKeyGate::Key;
  Key key = Key::other;
  switch (event->key()) {
    case Qt::Key_Return:
      key = Key::returnKey;
      break;
    case Qt::Key_Enter:
      key = Key::enter;
      break;
    case Qt::Key_Escape:
      key = Key::escape;
      break;
    case Qt::Key_Space:
      key = Key::space;
      break;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
      key = Key::tab;
      break;
    default:
      break;
  }
  // The physical key, as the window system names it (and keysDownNow); a key it gives no code
  // for (one a program sends itself) by the key the toolkit names.
  const int code =
      event->nativeScanCode() != 0 ? static_cast<int>(event->nativeScanCode()) : -event->key() - 1;
  const ApprovalKeyGate::KeyEvent keyEvent{code, key, event->timestamp(), event->isAutoRepeat()};
  QWidget* focused = window()->focusWidget();
  const bool onChosenButton = chosenButton_ && focused == chosenButton_.data();
  const bool press = event->type() == QEvent::KeyPress;
  const auto action = press ? gate_.pressed(keyEvent, onChosenButton) : gate_.released(keyEvent);
  switch (action) {
    case ApprovalKeyGate::Action::ignore:
      return true;
    case ApprovalKeyGate::Action::allow:
      if (press) allow();
      return true;
    case ApprovalKeyGate::Action::deny:
      if (press) deny();
      return true;
    case ApprovalKeyGate::Action::pressFocusedButton:
      // The button takes its own space; Return and Enter press it here, since its style keeps
      // them for the default button.
      if (key == Key::space) return false;
      if (press) chosenButton_->click();
      return true;
    case ApprovalKeyGate::Action::passOn:
      return false;
  }
  return true;
}

void SecretApprovalView::addNoteRow(const ApprovalViewModel::CallerNote& note,
                                    const QString& objectName, QWidget* card, QVBoxLayout* column) {
  const int inner = model_.cardWidth() - 2 * kApprovalPadding;
  auto* noteRow = new QHBoxLayout();
  noteRow->setSpacing(5);
  const QColor noteColor = approvalTintColor(note.color);
  auto* noteIcon = new QLabel(card);
  noteIcon->setPixmap(Symbols::icon(note.symbol, noteColor).pixmap(13, 13));
  noteIcon->setAlignment(Qt::AlignTop);
  auto* noteText = approvalLabel(qText(note.text), approvalFont(TextStyle::caption),
                                 approvalNoteText(noteColor), card);
  noteText->setObjectName(objectName);
  noteText->setWordWrap(true);
  noteText->setAlignment(Qt::AlignHCenter);
  // Wraps onto more lines rather than being cut, yet stays centred with its symbol.
  const int noteRoom = inner - 13 - noteRow->spacing();
  noteText->setFixedWidth(
      std::min(noteRoom, QFontMetrics(noteText->font()).horizontalAdvance(noteText->text()) + 2));
  noteRow->addStretch();
  noteRow->addWidget(noteIcon, 0, Qt::AlignTop);
  noteRow->addWidget(noteText);
  noteRow->addStretch();
  column->addLayout(noteRow);
}

namespace {

// A monospaced line of the card in `role`'s colour, wrapped to the card's width, never cut.
WrappedTextLabel* approvalWrappedLine(const QString& text, const QString& objectName, int pixelSize,
                                      ColorRole role, Qt::Alignment alignment, QWidget* card) {
  auto* label = new WrappedTextLabel(text, card);
  label->setObjectName(objectName);
  label->setAlignment(alignment);
  QFont font = Theme::font(TextStyle::monospaced);
  font.setPixelSize(pixelSize);
  label->setFont(font);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, Theme::color(role));
  label->setPalette(palette);
  return label;
}

}  // namespace

void SecretApprovalView::buildDestinationLine(QWidget* card, QVBoxLayout* column) {
  const ApprovalViewModel::Destination destination = *model_.destination();
  const int inner = model_.cardWidth() - 2 * kApprovalPadding;
  const int captionSize = Theme::font(TextStyle::caption).pixelSize();
  auto* row = new QHBoxLayout();
  row->setSpacing(5);
  auto* icon = new QLabel(card);
  icon->setPixmap(Symbols::icon(destination.symbol, ColorRole::secondaryText).pixmap(12, 12));
  icon->setFixedSize(12, 12);
  auto* lead = approvalLabel(qText(destination.lead), approvalFont(TextStyle::caption),
                             Theme::color(ColorRole::secondaryText), card);
  lead->setObjectName(QStringLiteral("destinationLead"));
  row->addStretch();
  row->addWidget(icon);
  row->addWidget(lead);
  row->addStretch();
  auto* block = new QVBoxLayout();
  block->setSpacing(4);
  block->addLayout(row);
  if (destination.commandLine) {
    // What will run, as it will run: the program's whole path and its arguments as a shell
    // reads them, wrapped in a box as tall as they are (it scrolls only past the screen's room).
    scrollBox_ = new ApprovalCommandBox(qText(*destination.commandLine), inner,
                                        QStringLiteral("destinationCommandBox"),
                                        QStringLiteral("destinationCommand"), card);
    block->addWidget(scrollBox_);
  } else {
    // The whole place, wrapped where it is long, so no part of it hides.
    block->addWidget(approvalWrappedLine(qText(destination.where),
                                         QStringLiteral("destinationLine"), captionSize,
                                         ColorRole::primaryText, Qt::AlignHCenter, card));
  }
  // The proxy and the program's folder, each on lines of their own close under it.
  const auto addDetail = [&](const std::optional<std::string>& text, const char* name) {
    if (!text) return;
    block->addWidget(approvalWrappedLine(qText(*text), QString::fromLatin1(name), 10,
                                         ColorRole::tertiaryText, Qt::AlignHCenter, card));
  };
  addDetail(destination.through, "destinationProxy");
  addDetail(destination.folder, "destinationFolder");
  column->addLayout(block);
}

void SecretApprovalView::buildCommandBox(QWidget* card, QVBoxLayout* column) {
  const int inner = model_.cardWidth() - 2 * kApprovalPadding;
  auto* stack = new QVBoxLayout();
  stack->setSpacing(6);
  scrollBox_ =
      new ApprovalCommandBox(qText(model_.commandText()), inner, QStringLiteral("commandBox"),
                             QStringLiteral("commandText"), card);
  stack->addWidget(scrollBox_);
  if (model_.showsFolderLine()) {
    auto* folder = new QHBoxLayout();
    folder->setSpacing(4);
    auto* icon = new QLabel(card);
    icon->setPixmap(Symbols::icon("folder", ColorRole::tertiaryText).pixmap(11, 11));
    icon->setFixedSize(11, 11);
    folder->addWidget(icon, 0, Qt::AlignTop);
    // The whole folder, wrapped where it is long.
    folder->addWidget(approvalWrappedLine(qText(model_.folderText()), QStringLiteral("folderLine"),
                                          10, ColorRole::tertiaryText, Qt::AlignLeft, card),
                      1);
    stack->addLayout(folder);
  }
  if (const auto program = model_.commandProgramText()) {
    auto* line = new QHBoxLayout();
    line->setSpacing(4);
    auto* icon = new QLabel(card);
    icon->setPixmap(Symbols::icon("terminal", ColorRole::tertiaryText).pixmap(11, 11));
    icon->setFixedSize(11, 11);
    line->addWidget(icon, 0, Qt::AlignTop);
    line->addWidget(approvalWrappedLine(qText(*program), QStringLiteral("programLine"), 10,
                                        ColorRole::tertiaryText, Qt::AlignLeft, card),
                    1);
    stack->addLayout(line);
  }
  column->addLayout(stack);
}

void SecretApprovalView::buildRememberPicker(QWidget* card, QVBoxLayout* column) {
  auto* picker = new QVBoxLayout();
  picker->setSpacing(8);
  picker->setContentsMargins(2, 0, 2, 0);
  auto* row = new QHBoxLayout();
  auto* remember =
      approvalLabel(QStringLiteral("Remember"), approvalFont(TextStyle::caption, QFont::DemiBold),
                    Theme::color(ColorRole::secondaryText), card);
  row->addWidget(remember);
  row->addStretch();
  // The theme's font draws its digits at one width, so the phrase keeps still as they change.
  phrase_ =
      approvalLabel(QString(), approvalFont(TextStyle::caption, QFont::DemiBold), accent_, card);
  phrase_->setObjectName(QStringLiteral("rememberPhrase"));
  row->addWidget(phrase_);
  picker->addLayout(row);

  slider_ = new GlassDurationSlider(card);
  slider_->setAccent(accent_);
  slider_->setIndex(model_.stop());
  slider_->setOnChange([this](int stop) {
    model_.setStop(stop);
    refreshStop();
  });
  picker->addWidget(slider_);

  auto* labels = new QHBoxLayout();
  labels->setSpacing(0);
  for (int stop = 0; stop < ApprovalViewModel::stopCount; ++stop) {
    auto* label = new QLabel(qText(ApprovalViewModel::stopLabels[stop]), card);
    label->setObjectName(QStringLiteral("stopLabel%1").arg(stop));
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    // Room for the selected label's larger size, so the row never changes height.
    label->setMinimumHeight(14);
    labels->addWidget(label, 1);
    stopLabels_[stop] = label;
  }
  picker->addLayout(labels);
  column->addLayout(picker);
}

void SecretApprovalView::setStop(int stop) {
  model_.setStop(std::clamp(stop, 0, ApprovalViewModel::stopCount - 1));
  if (slider_) slider_->setIndex(model_.stop());
  refreshStop();
}

void SecretApprovalView::refreshStop() {
  if (!phrase_) return;
  phrase_->setText(qText(model_.selectedPhrase()));
  const int selected = std::min(model_.stop(), ApprovalViewModel::stopCount - 1);
  for (int stop = 0; stop < ApprovalViewModel::stopCount; ++stop) {
    QLabel* label = stopLabels_[stop];
    const bool isSelected = stop == selected;
    QFont font = Theme::font(TextStyle::caption2);
    if (isSelected) {
      font.setPixelSize(11);  // 1.2 times the others
      font.setWeight(QFont::Bold);
    }
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText,
                     isSelected ? accent_ : Theme::color(ColorRole::tertiaryText));
    label->setPalette(palette);
  }
}

void SecretApprovalView::deny() { answer(model_.denyDecision()); }

void SecretApprovalView::allow() {
  // Nothing allows what was not all in view.
  if (!gate_.isEndSeen()) return;
  answer(model_.allowDecision());
}

void SecretApprovalView::answer(const ApprovalDecision& decision) {
  if (answered_) return;
  answered_ = true;
  if (resolve_) resolve_(decision);
}

}  // namespace varno
