#pragma once

#include <QWidget>

#include "ViewModels/Servers/ServerItemModel.hpp"

class QHBoxLayout;

namespace varno {

// The status slot of a server's card and row: a spinner beside "loading" while the server is
// harvested, else its tool count, else the chip of its discovery state with the hint as tooltip.
class ServerStatusSlot final : public QWidget {
 public:
  // A narrow row's slot: the chip as its symbol, the count as its number (the whole text then
  // in the tooltip).
  struct Form {
    bool chipSymbol = false;
    bool countNumber = false;
  };

  explicit ServerStatusSlot(QWidget* parent = nullptr);
  void showStatus(const ServerItemModel::Status& status);
  void showStatus(const ServerItemModel::Status& status, Form form);

  // The widths the slot's parts take: the text in its font, the spinner with its gap.
  static int textWidth(const std::string& text);
  static int spinnerWidth(const ServerItemModel::Status& status);

 private:
  QHBoxLayout* layout_;
};

}  // namespace varno
