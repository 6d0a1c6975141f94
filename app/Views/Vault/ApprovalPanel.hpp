#pragma once

#include <QObject>
#include <QPointer>
#include <QSize>
#include <functional>
#include <optional>
#include <vector>

#include "Managers/Vault/ApprovalPresenter.hpp"
#include "Support/GrantMode.hpp"

class QPoint;
class QWidget;

namespace varno {

class SecretApprovalView;
class UserDefaults;
class Dispatcher;

// The floating approval panel: one frameless, translucent top-level window kept above every
// other window, sized to its card, near the top of the primary screen, raised and activated. It
// is an ordinary window to the window manager, not a tool window: window managers hide an
// application's tool (utility) windows while another application is active, as the agent's
// terminal or editor is when it asks, and the panel would wait there unseen. Each request gets
// a freshly built panel starting on the default remember stop; the one before it goes away. A
// panel the desktop closes (its window manager's close) answers "Don't Allow", so no request
// waits unseen.
class ApprovalPanel final : public QObject, public ApprovalPresenter {
 public:
  using Resolve = std::function<void(const ApprovalDecision&)>;

  // `dispatcher` times how long a panel is on screen before keys count (ApprovalKeyGate).
  ApprovalPanel(const UserDefaults& defaults, Dispatcher& dispatcher, QObject* parent = nullptr);
  ~ApprovalPanel() override;

  // Where the answers go: the broker controller's resolve.
  void setResolve(Resolve resolve) { resolve_ = std::move(resolve); }
  // How a panel learns which keys are down as it gets the keyboard: the window system's
  // (keysDownNow) unless replaced.
  void setKeysDown(std::function<std::vector<int>()> keysDown) { keysDown_ = std::move(keysDown); }

  // False, showing nothing, when there is no screen or the window does not come up.
  bool present(const ApprovalRequest& request) override;
  void close() override;

  // The panel's window and card on screen, if any.
  QWidget* window() const;
  SecretApprovalView* view() const;

  // The top-left corner of a panel of `size`: centred across the primary screen's available
  // area, 12 % of its height below its top, or higher for a tall panel (approvalPanelOrigin).
  // Nullopt where the window system places windows itself (Wayland) or there is no screen.
  static std::optional<QPoint> placement(QSize size);
  // The tallest a panel grows on the primary screen; nullopt without a screen.
  static std::optional<int> availableHeight();

 private:
  const UserDefaults& defaults_;
  Dispatcher& dispatcher_;
  Resolve resolve_;
  std::function<std::vector<int>()> keysDown_;
  QPointer<SecretApprovalView> view_;
};

}  // namespace varno
