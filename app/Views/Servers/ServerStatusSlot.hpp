#pragma once

#include <QWidget>

#include "ViewModels/Servers/ServerItemModel.hpp"

class QHBoxLayout;

namespace varno {

// The status slot of a server's card and row: a spinner beside "loading" while the server is
// harvested, else its tool count, else the chip of its discovery state with the hint as tooltip.
class ServerStatusSlot final : public QWidget {
 public:
  explicit ServerStatusSlot(QWidget* parent = nullptr);
  void showStatus(const ServerItemModel::Status& status);

 private:
  QHBoxLayout* layout_;
};

}  // namespace varno
