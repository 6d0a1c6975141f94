#pragma once

#include <QWidget>

class QSpacerItem;
class QVBoxLayout;

namespace varno {

// The standard body of an inspector: its children stacked at the leading edge, 18 apart, inside
// 18 of padding. At the top (in a scrolling body) or centred in the height it is given; a child
// that expands vertically (an expanded markdown editor) takes all of that height instead.
class InspectorContentShell final : public QWidget {
 public:
  enum class Placement { top, centred };

  explicit InspectorContentShell(QWidget* parent = nullptr);

  void addWidget(QWidget* child);
  void setPlacement(Placement placement);
  Placement placement() const { return placement_; }
  // Re-reads which children expand; the scaffold calls it when its mode changes.
  void relayout();

 private:
  QVBoxLayout* layout_;
  QSpacerItem* above_;
  QSpacerItem* below_;
  Placement placement_ = Placement::top;
};

}  // namespace varno
