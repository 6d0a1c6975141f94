#include "Views/Components/IslandClearance.hpp"

#include <QWidget>

namespace varno {

void IslandClearance::apply(QWidget* root, int room) {
  if (!root) return;
  if (auto* surface = dynamic_cast<IslandClearance*>(root)) surface->setIslandClearance(room);
  // The surfaces carry no meta-object of their own, so they are told apart by their type.
  for (QWidget* child : root->findChildren<QWidget*>()) {
    if (auto* surface = dynamic_cast<IslandClearance*>(child)) surface->setIslandClearance(room);
  }
}

}  // namespace varno
