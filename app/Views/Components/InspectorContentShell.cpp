/*
 * Stacks an inspector's children between two spacers and decides who gets the spare height. above_
 * stays the first layout item and below_ the last, and both addWidget() and relayout() depend on
 * that order. Adding a child or changing the placement runs relayout() again.
 */
#include "Views/Components/InspectorContentShell.hpp"

#include <QSpacerItem>
#include <QVBoxLayout>

namespace varno {

InspectorContentShell::InspectorContentShell(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("inspectorContentShell"));
  layout_ = new QVBoxLayout(this);
  layout_->setContentsMargins(18, 18, 18, 18);
  layout_->setSpacing(18);
  above_ = new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
  below_ = new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding);
  layout_->addSpacerItem(above_);
  layout_->addSpacerItem(below_);
}

void InspectorContentShell::addWidget(QWidget* child) {
  // Index count() - 1 is that of below_, so the child lands just before it and after the earlier
  // children.
  layout_->insertWidget(layout_->count() - 1, child, 0, Qt::Alignment());
  relayout();
}

void InspectorContentShell::setPlacement(Placement placement) {
  placement_ = placement;
  relayout();
}

void InspectorContentShell::relayout() {
  bool flexible = false;
  for (int index = 1; index + 1 < layout_->count(); ++index) {
    QWidget* child = layout_->itemAt(index)->widget();
    const bool expands = child && !child->isHidden() &&
                         (child->sizePolicy().verticalPolicy() & QSizePolicy::ExpandFlag);
    layout_->setStretch(index, expands ? 1 : 0);
    flexible = flexible || expands;
  }
  // Centred, both spacers expand and share the spare height; at the top only below_ does. With a
  // flexible child both are fixed at 0, and the children with stretch 1 take the height.
  const bool centred = placement_ == Placement::centred && !flexible;
  above_->changeSize(0, 0, QSizePolicy::Minimum,
                     centred ? QSizePolicy::Expanding : QSizePolicy::Fixed);
  below_->changeSize(0, 0, QSizePolicy::Minimum,
                     flexible ? QSizePolicy::Fixed : QSizePolicy::Expanding);
  // changeSize() does not make the layout recalculate, so it has to be invalidated here.
  layout_->invalidate();
}

}  // namespace varno
