#pragma once

#include <QWidget>
#include <functional>
#include <optional>

#include "Models/MCPServer.hpp"
#include "ViewModels/Components/RowGiveWay.hpp"
#include "ViewModels/Servers/ServerItemModel.hpp"

namespace varno {

class Dot;
class ElidedLabel;
class ImageCache;
class ServerIconView;
class ToggleSwitch;

// One server in the Servers section's list: icon, activity dot and name over the author line
// (else the category), the update capsule, the variant mark, the status slot, the remote and
// exposure capsules and the Active switch. The section selects it on a click and gives it the
// context menu (`onContextMenu`, also reached with the menu key). When narrow it gives way as
// `rowGiveWay` decides: the title lines elide, then the capsules show only their symbols, then
// the count drops its word, and only then the name goes below its first dozen characters.
class ServerRow final : public QWidget {
 public:
  ServerRow(ServerItemModel& items, ImageCache* cache, const MCPServer& server,
            std::int64_t toolCount, QWidget* parent = nullptr);

  // Shows the server as the model describes it now.
  void setServer(const MCPServer& server, std::int64_t toolCount);
  const MCPServer& server() const { return server_; }
  std::function<void(const MCPServer&, QPoint globalPosition)> onContextMenu;

  ToggleSwitch* activeSwitch() const { return active_; }
  // How the row gives way at its current width.
  RowGiveWayStage giveWayStage() const { return stage_; }

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  RowWidths measure() const;
  // Decides the stage for the current width and rebuilds the marks when it changed (or when
  // told to, after the item changed).
  void giveWay(bool rebuild);

  ServerItemModel& items_;
  MCPServer server_;
  ServerItemModel::Item item_;
  RowGiveWayStage stage_ = RowGiveWayStage::whole;
  // What `measure` found for the shown item; none before the first.
  std::optional<RowWidths> widths_;
  ServerIconView* icon_;
  Dot* dot_;
  ElidedLabel* name_;
  ElidedLabel* subtitle_;
  QWidget* badges_;
  ToggleSwitch* active_;
};

}  // namespace varno
