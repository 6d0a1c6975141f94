#pragma once

#include <QLabel>
#include <QWidget>

#include "ViewModels/Island/SavingsReadout.hpp"

namespace varno {

// The Servers section's "~12k saved": the gauge in the accent colour, the figure in semibold
// with monospaced digits, "saved" in the secondary colour; the three figures in its tooltip.
// It is a Tab stop of the island, so the keyboard reaches the figures too: Space or Return shows
// the tooltip beside it.
class SavingsReadoutView final : public QWidget {
 public:
  explicit SavingsReadoutView(QWidget* parent = nullptr);

  void setReadout(const SavingsReadout& readout);
  QLabel* figureLabel() const { return figure_; }
  // Without its word ("saved") where the island is too narrow; the tooltip still says it all.
  void setCompact(bool compact);
  bool compact() const { return saved_->isHidden(); }
  // Shows the three figures as the pointer's tooltip does.
  void showFigures();

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QLabel* gauge_;
  QLabel* figure_;
  QLabel* saved_;
};

}  // namespace varno
