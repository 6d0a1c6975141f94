#pragma once

#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QToolButton>
#include <map>
#include <optional>
#include <vector>

#include "ViewModels/Island/CommandIslandModel.hpp"
#include "ViewModels/Island/IslandPresentation.hpp"
#include "Views/Components/GlassPanel.hpp"
#include "Views/Shell/OverlayHost.hpp"

namespace varno {

class SegmentedControl;

// The command island over its model: glass in a rounded rectangle (radius 22, at most 560 wide),
// the section's search field on top, a faint divider, then the section's controls and the
// list/grid switch. Its sheets, popovers and the Empty Trash confirmation show through the
// window's overlay host.
class CommandIsland final : public GlassPanel {
 public:
  static constexpr int maximumWidth = 560;
  static constexpr double radius = 22;

  explicit CommandIsland(CommandIslandModel& model, QWidget* parent = nullptr);
  ~CommandIsland() override;

  // As wide as it may be; the window's layout narrows it when there is less room.
  QSize sizeHint() const override { return {maximumWidth, GlassPanel::sizeHint().height()}; }

  void setOverlayHost(OverlayHost* overlay) { overlay_ = overlay; }
  QLineEdit* searchField() const { return searchField_; }
  SegmentedControl* viewModeToggle() const { return viewModeToggle_; }
  // Whether the list/grid switch has a row of its own below the section's controls.
  bool wrapped() const { return wrapped_; }
  // The island's Tab stops in reading order: the search field, the section's controls leading
  // to trailing, the list/grid switch. Each one is a single stop, and the window's focus ring
  // outlines whichever has the focus.
  std::vector<QWidget*> tabStops() const;
  void refresh();

  // The confirmation before the trash is emptied.
  void confirmEmptyTrash();
  void present(IslandPresentation presentation, QWidget* anchor = nullptr);
  // The screen a presentation shows; the window names the ones whose managers it has, and the
  // others open nothing.
  void setSheet(IslandPresentation presentation, OverlayHost::MakeContent make) {
    sheets_[presentation] = std::move(make);
  }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void rebuildControls();
  // Sets what the model says on the controls shown, without rebuilding them: the group keeps
  // its place, its layout and the keyboard focus.
  void updateControls();
  void applyControl(QWidget* widget, const CommandIslandModel::Control& control);
  // Lays the context row out now, not on a later pass of the event loop: a picture taken, or a
  // frame painted, right after a change shows the whole row in its place.
  void settleLayout();
  void fitContextRow();
  // The section's controls between the search field and the list/grid switch in the Tab order;
  // controls made after the window stood would otherwise come last in the window.
  void chainTabOrder();
  void fadeInControls();
  QWidget* makeControl(const CommandIslandModel::Control& control, QWidget* parent);
  QWidget* makeNamespaceMenu(QWidget* parent);
  QWidget* makeDeployMenu(QWidget* parent);
  QWidget* makeSourcePicker(QWidget* parent);
  void fillNamespaceMenu(QMenu* menu);
  void fillDeployMenu(QMenu* menu);

  CommandIslandModel& model_;
  ObserverList::Token token_;
  QPointer<OverlayHost> overlay_;
  QLineEdit* searchField_;
  QToolButton* clearButton_;
  QWidget* controlsHolder_;
  QWidget* controls_ = nullptr;
  // The widgets of the model's controls, in the model's order.
  std::vector<QWidget*> controlWidgets_;
  SegmentedControl* viewModeToggle_;
  QHBoxLayout* contextLayout_;
  QWidget* toggleRow_;
  bool wrapped_ = false;
  // What the section controls were built from; rebuilt only when it changes.
  struct Shown {
    AppSection section;
    std::vector<CommandIslandModel::Control> controls;
    std::vector<CommandIslandModel::MenuItem> namespaceItems;
    std::vector<CommandIslandModel::MenuItem> deployItems;
    DiscoverSource source;

    friend bool operator==(const Shown&, const Shown&) = default;
  };
  std::optional<Shown> shown_;
  std::map<IslandPresentation, OverlayHost::MakeContent> sheets_;
};

}  // namespace varno
