#pragma once

#include <QPointer>
#include <QWidget>
#include <QWindow>
#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

class QAbstractButton;
class QPushButton;
class QTimer;

namespace varno {

class FocusRing;

// Sheets, popovers and confirmations inside the window: the content is shown over a dimmed copy
// of the window, centred (or at a given point), never in a window of its own, so tests and
// screenshots see it. The content closes itself through the dismiss callback it is given.
//
// A notice (presentNotice) is what the window tells without being asked: it never closes what
// is shown, where the user may be typing, but waits for it to close; notices then show one after
// the other. Nor does it take the keyboard from a plain text field of the window (the island's
// search, an inspector's field): while the user types there it waits for a pause
// (typingPause) or for the user to leave the field, and it then shows without taking the focus
// from a field that still has it, so no key meant for the field reaches the notice (a space would
// press its OK) and the field never loses the focus to it (losing it, a field may save what is
// half typed). Once the user leaves the field, the notice takes the keyboard. A notice learns
// when it has been on screen (the window shown and exposed, the notice on top), so what it tells
// can be kept until then.
//
// The keyboard rules of every overlay live here, once: the content takes the focus when shown
// (its first text field, else its default button, else its first control; a popover with
// neither keeps the focus on the host until Tab moves into it); Escape presses the button marked
// as its cancel button (see `markCancel`), or closes the overlay when it has none; Return presses
// its default button; Tab and Shift+Tab move among its controls only, and the focused one
// carries a visible focus ring. When the overlay closes, the focus goes back to where it was.
class OverlayHost final : public QWidget {
 public:
  using Dismiss = std::function<void()>;
  using MakeContent = std::function<QWidget*(Dismiss dismiss)>;

  explicit OverlayHost(QWidget* host);
  ~OverlayHost() override;

  // How long the user must not type in a field before a notice that waits for them shows.
  static constexpr std::chrono::milliseconds typingPause{1500};

  // Shows the content made by `make`, replacing what is shown now (a notice not yet on screen
  // goes back to wait).
  void present(const MakeContent& make);
  // Shows a notice made by `make` now when nothing is shown, else once all that is shown now and
  // the notices before it have closed. `onShown` runs once, when it has been on screen. With a
  // `guard`, a notice whose guard is gone by its turn is dropped, and its `onShown` never runs.
  void presentNotice(MakeContent make, std::function<void()> onShown = {},
                     const QObject* guard = nullptr);
  // Whether the content shown now is a notice that has been on screen.
  bool noticeOnScreen() const { return current_.notice && current_.seen; }
  // How many notices wait for their turn.
  std::size_t waitingNotices() const { return waiting_.size(); }
  // Runs `then` once nothing is shown: now, or after what is shown closed (before the notices
  // that wait show).
  void whenFree(std::function<void()> then);
  // Shows the content as a popover: its top centre just below `anchor` (in the host's
  // coordinates; above it when there is no room below), kept inside the area of the window the
  // anchor lies in (setPopoverArea), over the window without dimming it (PopoverPlacement). A
  // click beside it or Escape closes it; `onClosed` runs whenever it closes, by itself or from
  // outside.
  void presentPopover(const MakeContent& make, const QRect& anchor,
                      std::function<void()> onClosed = {});
  // The part of the window, in the host's coordinates, that a popover anchored at `anchor` stays
  // inside (the content area beside the sidebar, say); none for the whole host, which is also
  // where it stays without a provider. Asked again whenever the popover is placed.
  using PopoverArea = std::function<std::optional<QRect>(const QRect& anchor)>;
  void setPopoverArea(PopoverArea area) { popoverArea_ = std::move(area); }
  bool isPopover() const { return anchor_.has_value(); }
  // Closes what is shown; once the caller is done, what waited for that runs and the next
  // waiting notice, if any, shows.
  void dismiss();
  bool isPresenting() const { return content_ != nullptr; }
  QWidget* content() const { return content_.data(); }
  FocusRing* focusRing() const { return ring_; }

  // Marks the button Escape presses in an overlay: its "Cancel" (or its only button).
  static void markCancel(QAbstractButton* button);
  // The controls of the content that Tab reaches, in focus order.
  std::vector<QWidget*> focusableControls() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool focusNextPrevChild(bool next) override;

 private:
  struct Notice {
    MakeContent make;
    std::function<void()> onShown;
    QPointer<const QObject> guard;
    bool guarded = false;
  };
  // What is shown now: whether it is a notice, which one (to wait again if it is replaced before
  // it was seen), and whether it has been on screen.
  struct Shown {
    bool notice = false;
    Notice which;
    bool seen = false;
  };

  void layoutContent();
  // Shows the content; `takeFocus` moves the keyboard into it.
  void show(QWidget* content, bool takeFocus = true);
  // Closes what is shown, the notices that wait staying as they are.
  void close();
  // Once nothing is shown: what waited for that, then the next notice whose guard is there.
  void freed();
  // freed(), once the event loop is back, and once however often asked meanwhile.
  void freeLater();
  void showNotice(Notice notice);
  // Marks a notice shown now as seen once it is on screen, and tells it.
  void checkOnScreen();
  void rememberFocus();
  void focusContent();
  void focusChanged(QWidget* now);
  // The plain text field of this window, outside what is shown, that has the keyboard now.
  QWidget* focusedField() const;
  // Whether the user typed in the focused field within the last typingPause.
  bool userIsTyping() const;
  // Follows the keys typed in the field that has the keyboard now.
  void watchTyping();
  QAbstractButton* cancelButton() const;
  QPushButton* defaultButton() const;

  QPointer<QWidget> content_;
  std::optional<QRect> anchor_;
  std::function<void()> onClosed_;
  PopoverArea popoverArea_;
  FocusRing* ring_;
  QPointer<QWidget> returnFocus_;
  QMetaObject::Connection focusConnection_;
  Shown current_;
  std::deque<Notice> waiting_;
  std::vector<std::function<void()>> whenFree_;
  // The window system's window, watched for its exposure while a notice waits to be seen.
  QPointer<QWindow> watchedWindow_;
  // A dismiss has asked for freed() once its caller is done.
  bool freedPending_ = false;
  // The field whose keys are followed, and the pause after its last key.
  QPointer<QWidget> typedIn_;
  QTimer* typingPause_;
};

}  // namespace varno
