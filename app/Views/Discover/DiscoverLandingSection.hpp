#pragma once

#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ViewModels/Discover/DiscoverItemTexts.hpp"
#include "ViewModels/Shell/AppSection.hpp"

class QGridLayout;
class QLabel;
class QToolButton;

namespace varno {

class BusySpinner;

// A titled block of a Discover landing page: the symbol and title, and at the trailing edge (when
// it can refresh) a spinner while refreshing or "Updated <age>" and the refresh button; under it
// the items as full-width rows (list) or as cards in as many columns as fit (grid). The builder
// passes the cells' factories and hears selections and refreshes. The entries take the keys as a
// section's do: Space and Return select, the arrows, Home and End move the selection.
class DiscoverLandingSection final : public QWidget {
 public:
  using RowFactory = std::function<QWidget*(const std::string& id)>;
  using CardFactory =
      std::function<QWidget*(const std::string& id, bool selected, std::function<void()> select)>;

  DiscoverLandingSection(const std::string& title, const std::string& symbol, RowFactory row,
                         CardFactory card, QWidget* parent = nullptr);

  // Shows the items in the mode with the selection; the cells are made again only when one of
  // them changed.
  void setItems(std::vector<std::string> ids, ViewMode mode, std::optional<std::string> selected,
                double gridMin, double gridMax);
  void setHeader(const DiscoverItemTexts::LandingHeader& header);

  std::function<void(const std::string& id)> onSelect;
  std::function<void()> onRefresh;

  const std::vector<std::string>& ids() const { return ids_; }
  QToolButton* refreshButton() const { return refresh_; }
  QLabel* updatedLabel() const { return updated_; }
  BusySpinner* spinner() const { return spinner_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  int columnsFor(int width) const;
  void rebuild();

  RowFactory rowFactory_;
  CardFactory cardFactory_;
  std::vector<std::string> ids_;
  // The entry of each cell, in the grid's order.
  std::vector<std::string> cellIds_;
  ViewMode mode_ = ViewMode::list;
  std::optional<std::string> selected_;
  double gridMin_ = 280;
  double gridMax_ = 420;
  int columns_ = 0;
  bool built_ = false;
  QLabel* updated_;
  QToolButton* refresh_;
  BusySpinner* spinner_;
  QWidget* cells_;
  QGridLayout* grid_;
};

}  // namespace varno
