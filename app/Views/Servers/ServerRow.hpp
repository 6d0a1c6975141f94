#pragma once

#include <QWidget>
#include <functional>

#include "Models/MCPServer.hpp"
#include "ViewModels/Servers/ServerItemModel.hpp"

class QLabel;

namespace varno {

class Dot;
class ElidedLabel;
class ImageCache;
class ServerIconView;
class ToggleSwitch;

// One server in the Servers section's list: icon, activity dot and name over the author line
// (else the category), the update capsule, the variant mark, the status slot, the remote and
// exposure capsules and the Active switch. The section selects it on a click and gives it the
// context menu (`onContextMenu`, also reached with the menu key).
class ServerRow final : public QWidget {
 public:
  ServerRow(ServerItemModel& items, ImageCache* cache, const MCPServer& server,
            std::int64_t toolCount, QWidget* parent = nullptr);

  // Shows the server as the model describes it now.
  void setServer(const MCPServer& server, std::int64_t toolCount);
  const MCPServer& server() const { return server_; }
  std::function<void(const MCPServer&, QPoint globalPosition)> onContextMenu;

  ToggleSwitch* activeSwitch() const { return active_; }

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  ServerItemModel& items_;
  MCPServer server_;
  ServerIconView* icon_;
  Dot* dot_;
  ElidedLabel* name_;
  QLabel* subtitle_;
  QWidget* badges_;
  ToggleSwitch* active_;
};

}  // namespace varno
