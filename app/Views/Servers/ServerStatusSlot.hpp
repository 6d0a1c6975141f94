#pragma once

#include <QWidget>

#include "ViewModels/Servers/ServerItemModel.hpp"

class QHBoxLayout;

namespace varno {

// How much of a server's marks a narrow row or card keeps: the capsules as their symbols only
// (the text then in the tooltip), the tool count as its number only.
struct ServerMarkForm {
  bool chipSymbols = false;
  bool countNumber = false;
};

// The status slot of a server's card and row: a spinner beside "loading" while the server is
// harvested, else its tool count, else the chip of its discovery state with the hint as tooltip.
class ServerStatusSlot final : public QWidget {
 public:
  using Form = ServerMarkForm;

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
