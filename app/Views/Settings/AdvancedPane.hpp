#pragma once

#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QWidget>
#include <functional>
#include <memory>

#include "ViewModels/Settings/AdvancedPaneModel.hpp"
#include "Views/Shell/AppContext.hpp"

namespace varno {

// The Advanced pane: the router's token overhead, then the uninstall section.
class AdvancedPane final : public QWidget {
 public:
  // Makes the whole uninstall section (its header, box and footer); without one, or when it
  // makes none, the section is a titled placeholder.
  using MakeUninstallSection = std::function<QWidget*(AppContext& context)>;

  AdvancedPane(AppContext& context, const MakeUninstallSection& makeUninstall,
               QWidget* parent = nullptr);
  ~AdvancedPane() override;

  AdvancedPaneModel& model() { return *model_; }
  static QWidget* uninstallPlaceholder(AppContext& context);

 private:
  void refresh();

  std::unique_ptr<AdvancedPaneModel> model_;
  ObserverList::Token token_ = 0;
  QLabel* value_;
  QToolButton* down_;
  QToolButton* up_;
  QPushButton* reset_;
};

}  // namespace varno
