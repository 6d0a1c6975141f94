#pragma once

#include <QFrame>
#include <functional>
#include <optional>

#include "Models/MCPServer.hpp"
#include "ViewModels/Components/RowGiveWay.hpp"
#include "ViewModels/Servers/ServerItemModel.hpp"

class QLabel;
class QToolButton;

namespace varno {

class Dot;
class ElidedLabel;
class ImageCache;
class SegmentedControl;
class ServerIconView;
class ToggleSwitch;

// One server in the Servers section's grid: a rounded card with the icon, the activity dot and
// name over the author line, the update and remote marks; the category and the status slot;
// the exposure picker; and a footer with the Active switch, its word and the quick actions. A
// click outside its controls selects it; the section gives it the context menu. A narrow card's
// header gives way as a row does: the author line elides, then the remote chip shows only its
// symbol, before the name goes below its first dozen characters.
class ServerCard final : public QFrame {
 public:
  ServerCard(ServerItemModel& items, ImageCache* cache, const MCPServer& server,
             std::int64_t toolCount, bool isSelected, std::function<void()> onSelect,
             QWidget* parent = nullptr);

  void setServer(const MCPServer& server, std::int64_t toolCount);
  const MCPServer& server() const { return server_; }
  std::function<void(const MCPServer&, QPoint globalPosition)> onContextMenu;

  ToggleSwitch* activeSwitch() const { return active_; }
  SegmentedControl* exposurePicker() const { return exposure_; }
  QToolButton* quickActions() const { return quickActions_; }

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void showQuickActions();
  RowWidths measureHeader() const;
  void giveWay(bool rebuild);

  ServerItemModel& items_;
  MCPServer server_;
  ServerItemModel::Item item_;
  RowGiveWayStage stage_ = RowGiveWayStage::whole;
  // What `measureHeader` found for the shown item; none before the first.
  std::optional<RowWidths> headerWidths_;
  std::function<void()> onSelect_;
  ServerIconView* icon_;
  Dot* dot_;
  ElidedLabel* name_;
  ElidedLabel* author_;
  QWidget* headerBadges_;
  ElidedLabel* category_;
  QWidget* statusBadges_;
  SegmentedControl* exposure_;
  ToggleSwitch* active_;
  QLabel* activeText_;
  QToolButton* quickActions_;
};

}  // namespace varno
