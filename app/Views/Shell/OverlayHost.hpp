#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>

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
  void dismiss();
  bool isPresenting() const { return content_ != nullptr; }
  QWidget* content() const { return content_.data(); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void layoutContent();

  QPointer<QWidget> content_;
};

}  // namespace varno
