#include "Views/Shell/OverlayHost.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <utility>

#include "ViewModels/Shell/PopoverPlacement.hpp"
#include "Views/Components/Theme.hpp"
#include "Views/Shell/FocusRing.hpp"

namespace varno {
namespace {

constexpr const char* kCancelProperty = "overlayCancel";

bool isTextInput(const QWidget* widget) {
  if (const auto* line = qobject_cast<const QLineEdit*>(widget)) return !line->isReadOnly();
  if (const auto* text = qobject_cast<const QTextEdit*>(widget)) return !text->isReadOnly();
  if (const auto* plain = qobject_cast<const QPlainTextEdit*>(widget)) return !plain->isReadOnly();
  return false;
}

}  // namespace

OverlayHost::OverlayHost(QWidget* host) : QWidget(host) {
  setObjectName(QStringLiteral("overlayHost"));
  setFocusPolicy(Qt::StrongFocus);
  host->installEventFilter(this);
  setGeometry(host->rect());
  ring_ = new FocusRing(this);
  typingPause_ = new QTimer(this);
  typingPause_->setSingleShot(true);
  typingPause_->setInterval(typingPause);
  // The user paused: a notice that waited for them shows (beside the field, which keeps the keys).
  connect(typingPause_, &QTimer::timeout, this, [this] {
    if (!content_) freeLater();
  });
  focusConnection_ = connect(qApp, &QApplication::focusChanged, this,
                             [this](QWidget*, QWidget* now) { focusChanged(now); });
  hide();
}

OverlayHost::~OverlayHost() {
  // Qt drops the connection only in ~QObject, after ~QWidget has deleted the content, and taking
  // the content's focus away emits focusChanged: it must not reach this half-destroyed host.
  disconnect(focusConnection_);
}

void OverlayHost::markCancel(QAbstractButton* button) {
  if (button) button->setProperty(kCancelProperty, true);
}

void OverlayHost::rememberFocus() {
  QWidget* focus = QApplication::focusWidget();
  if (focus && focus != this && !isAncestorOf(focus)) returnFocus_ = focus;
}

void OverlayHost::present(const MakeContent& make) {
  rememberFocus();
  const QPointer<QWidget> back = returnFocus_;
  // A notice the user has not seen yet is told after what they asked for.
  if (current_.notice && !current_.seen) waiting_.push_front(std::move(current_.which));
  close();
  returnFocus_ = back;
  QPointer<OverlayHost> self(this);
  show(make([self] {
    if (self) self->dismiss();
  }));
}

void OverlayHost::presentNotice(MakeContent make, std::function<void()> onShown,
                                const QObject* guard) {
  Notice notice{std::move(make), std::move(onShown), guard, guard != nullptr};
  if (content_ || userIsTyping()) {
    waiting_.push_back(std::move(notice));
    return;
  }
  showNotice(std::move(notice));
}

void OverlayHost::showNotice(Notice notice) {
  rememberFocus();
  // A field that has the keyboard keeps it: its keys are the user's, never the notice's.
  const bool takeFocus = focusedField() == nullptr;
  QPointer<OverlayHost> self(this);
  QWidget* content = notice.make([self] {
    if (self) self->dismiss();
  });
  current_ = Shown{true, std::move(notice), false};
  show(content, takeFocus);
  if (!content_) {
    current_ = {};
    return;
  }
  // Seen once the window shows it: it may be hidden, or not yet exposed by the window system.
  QMetaObject::invokeMethod(
      this,
      [self] {
        if (self) self->checkOnScreen();
      },
      Qt::QueuedConnection);
}

void OverlayHost::checkOnScreen() {
  if (!current_.notice || current_.seen || !content_) return;
  QWindow* handle = window()->windowHandle();
  if (handle && handle != watchedWindow_) {
    if (watchedWindow_) watchedWindow_->removeEventFilter(this);
    watchedWindow_ = handle;
    handle->installEventFilter(this);
  }
  if (!handle || !handle->isExposed() || !isVisible() || !content_->isVisible()) return;
  current_.seen = true;
  const bool guardGone = current_.which.guarded && !current_.which.guard;
  if (auto told = std::exchange(current_.which.onShown, nullptr); told && !guardGone) told();
}

void OverlayHost::whenFree(std::function<void()> then) {
  if (!then) return;
  if (!content_) {
    then();
    return;
  }
  whenFree_.push_back(std::move(then));
}

void OverlayHost::freed() {
  if (content_) return;
  for (auto& then : std::exchange(whenFree_, {})) then();
  while (!content_ && !waiting_.empty() && !userIsTyping()) {
    Notice next = std::move(waiting_.front());
    waiting_.pop_front();
    if (next.guarded && !next.guard) continue;
    showNotice(std::move(next));
  }
}

void OverlayHost::presentPopover(const MakeContent& make, const QRect& anchor,
                                 std::function<void()> onClosed) {
  rememberFocus();
  const QPointer<QWidget> back = returnFocus_;
  if (current_.notice && !current_.seen) waiting_.push_front(std::move(current_.which));
  close();
  returnFocus_ = back;
  QPointer<OverlayHost> self(this);
  QWidget* content = make([self] {
    if (self) self->dismiss();
  });
  anchor_ = anchor;
  onClosed_ = std::move(onClosed);
  show(content);
}

void OverlayHost::show(QWidget* content, bool takeFocus) {
  content_ = content;
  if (!content) {
    anchor_.reset();
    onClosed_ = nullptr;
    return;
  }
  content->setParent(this);
  // A popover grows and shrinks with its rows (an action's outcome adds a line), and a sheet
  // with what it shows (a form's error line, its confirmation).
  content->installEventFilter(this);
  content->adjustSize();
  setGeometry(parentWidget()->rect());
  layoutContent();
  content->show();
  QWidget::show();
  raise();
  if (takeFocus) {
    focusContent();
  } else {
    ring_->follow(nullptr);
  }
}

void OverlayHost::dismiss() {
  close();
  // Once the caller is done: a sheet's own close goes on with the window it came from, which
  // what waited (a content built again) may replace.
  freeLater();
}

void OverlayHost::freeLater() {
  if (freedPending_) return;
  freedPending_ = true;
  QPointer<OverlayHost> self(this);
  QMetaObject::invokeMethod(
      this,
      [self] {
        if (!self) return;
        self->freedPending_ = false;
        self->freed();
      },
      Qt::QueuedConnection);
}

void OverlayHost::close() {
  current_ = {};
  if (content_) content_->deleteLater();
  content_ = nullptr;
  anchor_.reset();
  ring_->follow(nullptr);
  const bool hadFocus = hasFocus() || isAncestorOf(QApplication::focusWidget());
  hide();
  if (const QPointer<QWidget> back = std::exchange(returnFocus_, nullptr);
      hadFocus && back && back->isVisible()) {
    back->setFocus(Qt::OtherFocusReason);
  }
  if (auto closed = std::exchange(onClosed_, nullptr)) closed();
}

std::vector<QWidget*> OverlayHost::focusableControls() const {
  std::vector<QWidget*> controls;
  if (!content_) return controls;
  // The focus chain runs round the whole window: stop when it comes back to the content.
  QWidget* widget = content_;
  do {
    if (content_->isAncestorOf(widget) && (widget->focusPolicy() & Qt::TabFocus) == Qt::TabFocus &&
        widget->isEnabled() && widget->isVisibleTo(this)) {
      controls.push_back(widget);
    }
    widget = widget->nextInFocusChain();
  } while (widget && widget != content_.data());
  return controls;
}

void OverlayHost::focusContent() {
  const auto controls = focusableControls();
  QWidget* target = nullptr;
  // A text field first, as desktop sheets do; else the default button; else the first control.
  for (QWidget* control : controls) {
    if (isTextInput(control)) {
      target = control;
      break;
    }
  }
  if (QPushButton* button = defaultButton();
      !target && button && std::find(controls.begin(), controls.end(), button) != controls.end()) {
    target = button;
  }
  // A popover without a field or default button keeps the keys on the host (Escape closes it,
  // Tab enters it) and shows no ring before the user moves.
  if (!target && !anchor_ && !controls.empty()) target = controls.front();
  // With nothing to focus the host itself keeps the keys, so Escape still closes the overlay.
  if (target) {
    target->setFocus(Qt::TabFocusReason);
  } else {
    setFocus(Qt::OtherFocusReason);
  }
  focusChanged(QApplication::focusWidget());
}

void OverlayHost::focusChanged(QWidget* now) {
  ring_->follow(content_ && now && content_->isAncestorOf(now) ? now : nullptr);
  watchTyping();
  // Never from within the change: the focus moves while widgets show and hide.
  if (!content_) {
    // The user left the field: what waited for them shows.
    if (!waiting_.empty() && !userIsTyping()) freeLater();
    return;
  }
  // A notice shown beside a field takes the keyboard once the user moved on from the field.
  if (current_.notice && now && now != this && !isAncestorOf(now) && now->window() == window() &&
      !focusedField()) {
    QPointer<OverlayHost> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, shown = content_] {
          if (!self || !shown || self->content_ != shown || !self->current_.notice) return;
          QWidget* focus = QApplication::focusWidget();
          if (focus && !self->isAncestorOf(focus) && !self->focusedField()) self->focusContent();
        },
        Qt::QueuedConnection);
  }
}

QWidget* OverlayHost::focusedField() const {
  QWidget* focus = QApplication::focusWidget();
  if (!focus || !isTextInput(focus) || isAncestorOf(focus) || focus->window() != window()) {
    return nullptr;
  }
  return focus;
}

bool OverlayHost::userIsTyping() const {
  return typingPause_->isActive() && typedIn_ && typedIn_ == focusedField();
}

void OverlayHost::watchTyping() {
  QWidget* field = focusedField();
  if (field == typedIn_) return;
  if (typedIn_) typedIn_->removeEventFilter(this);
  typedIn_ = field;
  typingPause_->stop();
  if (field) field->installEventFilter(this);
}

QAbstractButton* OverlayHost::cancelButton() const {
  if (!content_) return nullptr;
  for (auto* button : content_->findChildren<QAbstractButton*>()) {
    if (button->property(kCancelProperty).toBool() && button->isVisibleTo(this)) return button;
  }
  return nullptr;
}

QPushButton* OverlayHost::defaultButton() const {
  if (!content_) return nullptr;
  for (auto* button : content_->findChildren<QPushButton*>()) {
    if (button->isDefault() && button->isEnabled() && button->isVisibleTo(this)) return button;
  }
  return nullptr;
}

bool OverlayHost::focusNextPrevChild(bool next) {
  if (!content_) return QWidget::focusNextPrevChild(next);
  // Tab stays inside the overlay: the window beneath is out of reach while it shows.
  const auto controls = focusableControls();
  if (controls.empty()) {
    setFocus(Qt::OtherFocusReason);
    return true;
  }
  const auto current = std::find(controls.begin(), controls.end(), QApplication::focusWidget());
  const auto count = std::ptrdiff_t(controls.size());
  std::ptrdiff_t index = next ? 0 : count - 1;
  if (current != controls.end()) {
    index = ((current - controls.begin()) + (next ? 1 : -1) + count) % count;
  }
  controls[std::size_t(index)]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
  return true;
}

void OverlayHost::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  checkOnScreen();
}

bool OverlayHost::eventFilter(QObject* watched, QEvent* event) {
  if (watched == typedIn_.data() &&
      (event->type() == QEvent::KeyPress || event->type() == QEvent::InputMethod)) {
    typingPause_->start();
    return false;
  }
  if (watched == watchedWindow_.data() && event->type() == QEvent::Expose) {
    checkOnScreen();
    return false;
  }
  if (watched == parentWidget() && event->type() == QEvent::Resize) {
    setGeometry(parentWidget()->rect());
    layoutContent();
  }
  if (content_ && watched == content_.data() && event->type() == QEvent::LayoutRequest) {
    layoutContent();
  }
  return QWidget::eventFilter(watched, event);
}

void OverlayHost::layoutContent() {
  if (!content_) return;
  if (anchor_) {
    // A popover keeps its own size; only its place follows the anchor.
    QSize size = content_->sizeHint().expandedTo(content_->minimumSizeHint());
    // Wrapped lines need the height of the popover's own width.
    if (content_->hasHeightForWidth()) size.setHeight(content_->heightForWidth(size.width()));
    content_->resize(size);
    QRect area = rect();
    if (popoverArea_) {
      if (const auto part = popoverArea_(*anchor_)) area = part->intersected(rect());
    }
    const auto at = [](const QRect& r) {
      return ScreenRect{double(r.x()), double(r.y()), double(r.width()), double(r.height())};
    };
    const ScreenRect placed =
        PopoverPlacement::frame(at(*anchor_), content_->width(), content_->height(), at(area));
    content_->move(int(std::lround(placed.x)), int(std::lround(placed.y)));
  } else {
    QSize size = content_->sizeHint().boundedTo(rect().size() - QSize(40, 40));
    // Wrapped lines need the height of the width the sheet gets, or the last ones are cut.
    if (content_->hasHeightForWidth()) {
      size.setHeight(
          std::min(std::max(size.height(), content_->heightForWidth(size.width())), height() - 40));
    }
    content_->resize(size.expandedTo(content_->minimumSizeHint()));
    content_->move((width() - content_->width()) / 2, (height() - content_->height()) / 3);
  }
  ring_->place();
}

void OverlayHost::paintEvent(QPaintEvent*) {
  if (anchor_) return;
  QPainter painter(this);
  painter.fillRect(rect(), QColor(0, 0, 0, Theme::isDark() ? 110 : 60));
}

void OverlayHost::mousePressEvent(QMouseEvent* event) {
  event->accept();
  // A click beside a popover closes it; a sheet closes only through its own buttons.
  if (anchor_) dismiss();
}

void OverlayHost::keyPressEvent(QKeyEvent* event) {
  // Keys the focused control left alone arrive here.
  if (content_ && event->key() == Qt::Key_Escape) {
    if (QAbstractButton* cancel = cancelButton()) {
      if (cancel->isEnabled()) cancel->click();
    } else {
      dismiss();
    }
    return;
  }
  const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
  if (content_ && plain && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
    if (QPushButton* button = defaultButton()) {
      button->click();
      return;
    }
  }
  QWidget::keyPressEvent(event);
}

}  // namespace varno
