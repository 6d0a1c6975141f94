#include "Views/Vault/ApprovalPanel.hpp"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QPoint>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>
#include <cmath>

#include "VarnoControlPlane/UserDefaults.hpp"
#include "ViewModels/Settings/AccentChoice.hpp"
#include "ViewModels/Vault/ApprovalViewModel.hpp"
#include "Views/Components/Theme.hpp"
#include "Views/Shell/WindowList.hpp"
#include "Views/Vault/KeysDown.hpp"
#include "Views/Vault/SecretApprovalView.hpp"

namespace varno {
namespace {

// The panel's top-level window. Closed by anyone but the panel (the desktop's close), it
// answers for its card.
class ApprovalPanelWindow final : public QWidget {
 public:
  ApprovalPanelWindow()
      : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("approvalPanel"));
    setWindowTitle(QStringLiteral("Varno"));
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_DeleteOnClose, false);
    // The main window decides when the application quits; the panel never keeps it running.
    setAttribute(Qt::WA_QuitOnClose, false);
  }

  void setOnDesktopClose(std::function<void()> onClose) { onDesktopClose_ = std::move(onClose); }
  // Hides the window for good, without answering.
  void retire() {
    onDesktopClose_ = nullptr;
    hide();
    deleteLater();
  }

 protected:
  void closeEvent(QCloseEvent* event) override {
    event->accept();
    if (auto onClose = std::move(onDesktopClose_)) onClose();
  }

 private:
  std::function<void()> onDesktopClose_;
};

QColor approvalAccent(const UserDefaults& defaults) {
  const auto name =
      defaults.string(accentColorNameKey).value_or(std::string(defaultAccentColorName));
  if (const auto fixed = fixedColor(accentChoiceForStoredName(name)))
    return QColor::fromRgb(*fixed);
  // The desktop's accent, or the text colour for monotone: what the theme shows now.
  return Theme::color(ColorRole::accent);
}

}  // namespace

ApprovalPanel::ApprovalPanel(const UserDefaults& defaults, Dispatcher& dispatcher, QObject* parent)
    : QObject(parent), defaults_(defaults), dispatcher_(dispatcher), keysDown_(keysDownNow) {}

ApprovalPanel::~ApprovalPanel() {
  if (auto* shown = static_cast<ApprovalPanelWindow*>(window())) {
    shown->retire();
    // The event loop may not run again to delete it.
    delete shown;
  }
}

QWidget* ApprovalPanel::window() const { return view_ ? view_->window() : nullptr; }

SecretApprovalView* ApprovalPanel::view() const { return view_.data(); }

bool ApprovalPanel::present(const ApprovalRequest& request) {
  close();
  // Nowhere to show it: the request must not wait for a panel nobody can see.
  if (QGuiApplication::screens().isEmpty()) return false;
  auto* window = new ApprovalPanelWindow();
  auto* layout = new QVBoxLayout(window);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  auto model = ApprovalViewModel::forRequest(request, defaults_);
  auto* view = new SecretApprovalView(
      std::move(model), approvalAccent(defaults_),
      [this](const ApprovalDecision& decision) {
        if (resolve_) resolve_(decision);
      },
      dispatcher_, keysDown_, window);
  layout->addWidget(view);
  view_ = view;
  window->setOnDesktopClose([view = QPointer<SecretApprovalView>(view)] {
    if (view) view->deny();
  });
  WindowList::add(window);
  window->adjustSize();
  // It grows with what runs up to the screen's height, then the command scrolls.
  if (const auto room = availableHeight(); room && view->fitHeight(*room)) {
    layout->activate();
    window->adjustSize();
  }
  if (const auto origin = placement(window->size())) window->move(*origin);
  window->show();
  if (!window->isVisible()) {
    close();
    return false;
  }
  window->raise();
  window->activateWindow();
  // The card itself, not a button: see ApprovalKeyGate.
  view->setFocus();
  view->shown();
  return true;
}

void ApprovalPanel::close() {
  auto* shown = static_cast<ApprovalPanelWindow*>(window());
  view_.clear();
  // Later, not now: the answer that led here may come from a button of this very window.
  if (shown) shown->retire();
}

namespace {

std::optional<PanelRect> primaryArea() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return std::nullopt;
  const QRect area = screen->availableGeometry();
  return PanelRect{double(area.x()), double(area.y()), double(area.width()), double(area.height())};
}

}  // namespace

std::optional<int> ApprovalPanel::availableHeight() {
  const auto height = approvalPanelMaxHeight(primaryArea());
  if (!height) return std::nullopt;
  return static_cast<int>(*height);
}

std::optional<QPoint> ApprovalPanel::placement(QSize size) {
  // Wayland compositors place windows themselves; the panel is then only raised.
  if (QGuiApplication::platformName().startsWith(QStringLiteral("wayland"))) return std::nullopt;
  // Without a screen there is nothing to centre on: the window system places the panel.
  const auto area = primaryArea();
  if (!area) return std::nullopt;
  const auto origin = approvalPanelOrigin(area, size.width(), size.height());
  if (!origin) return std::nullopt;
  return QPoint(int(std::lround(origin->x)), int(std::lround(origin->top)));
}

}  // namespace varno
