#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

namespace varno {

// Sheets, popovers and confirmations inside the window: the content is shown over a dimmed copy
// of the window, centred (or at a given point), never in a window of its own, so tests and
// screenshots see it. The content closes itself through the dismiss callback it is given.
class OverlayHost final : public QWidget {
 public:
  using Dismiss = std::function<void()>;
  using MakeContent = std::function<QWidget*(Dismiss dismiss)>;

  explicit OverlayHost(QWidget* host);

  // Shows the content made by `make`, replacing what is shown now.
  void present(const MakeContent& make);
  // Shows the content as a popover: its top centre just below `anchor` (in the host's
  // coordinates; above it when there is no room below), kept inside the host, over the window
  // without dimming it. A click beside it or Escape closes it; `onClosed` runs whenever it closes,
  // by itself or from outside.
  void presentPopover(const MakeContent& make, const QRect& anchor,
                      std::function<void()> onClosed = {});
  bool isPopover() const { return anchor_.has_value(); }
  void dismiss();
  bool isPresenting() const { return content_ != nullptr; }
  QWidget* content() const { return content_.data(); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void layoutContent();
  void show(QWidget* content);

  QPointer<QWidget> content_;
  std::optional<QRect> anchor_;
  std::function<void()> onClosed_;
};

}  // namespace varno
