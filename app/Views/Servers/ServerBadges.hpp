#pragma once

#include <QWidget>

#include "ViewModels/Servers/ServerItemModel.hpp"

namespace varno {

// The row of small marks a server's card or row shows, built again from its item each time:
// what the section's card and row have in common (update capsule, variant mark, status slot,
// remote chip, exposure capsule), each only where the layout wants it.
struct ServerBadges {
  bool updateCapsule = false;
  bool updateSymbol = false;
  bool variantMark = false;
  bool status = false;
  bool remote = false;
  bool exposure = false;

  // Replaces the children of `holder` (an empty QHBoxLayout's widget) with the marks of `item`.
  void fill(QWidget* holder, const ServerItemModel::Item& item) const;
};

}  // namespace varno
