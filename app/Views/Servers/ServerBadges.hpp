#pragma once

#include <QWidget>

#include "ViewModels/Components/RowGiveWay.hpp"
#include "ViewModels/Servers/ServerItemModel.hpp"
#include "Views/Servers/ServerStatusSlot.hpp"

namespace varno {

class ElidedLabel;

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

  using Form = ServerMarkForm;

  // The marks' widths as `fill` lays them out: what never shrinks (the marks without text), the
  // capsules whole and `spacing` apart, the same as symbols only and `narrowSpacing` apart (the
  // spacing between all marks shrinks with the capsules), the count whole and as its number.
  struct Widths {
    int fixed = 0;
    int chips = 0;
    int chipSymbols = 0;
    int count = 0;
    int countNumber = 0;
  };
  Widths measure(const ServerItemModel::Item& item, int spacing, int narrowSpacing) const;

  // Replaces the children of `holder` (an empty QHBoxLayout's widget) with the marks of `item`.
  void fill(QWidget* holder, const ServerItemModel::Item& item) const;
  void fill(QWidget* holder, const ServerItemModel::Item& item, Form form) const;
};

// The title block's part of a row's or card's widths: the name line (`leading` is the dot and its
// gap before the name) and the line under it, whole and cut to their floors; an empty second
// line counts nothing.
void measureTitleLines(RowWidths& widths, int leading, const ElidedLabel& name,
                       const ElidedLabel& secondLine);

}  // namespace varno
