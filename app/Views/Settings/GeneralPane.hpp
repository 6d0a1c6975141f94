#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QWidget>
#include <memory>

#include "ViewModels/Settings/GeneralPaneModel.hpp"
#include "Views/Components/AppIcon/WindowIconApplier.hpp"
#include "Views/Shell/AppContext.hpp"

namespace varno {

class AccentPicker;
class AppIconPicker;
class SegmentedControl;

// The General pane: appearance, accent colour, app icon, default namespace, trash retention and
// launch at login, over its model.
class GeneralPane final : public QWidget {
 public:
  // Without a login item in the context the switch stays off and disabled.
  explicit GeneralPane(AppContext& context, QWidget* parent = nullptr);
  ~GeneralPane() override;

  GeneralPaneModel& model() { return *model_; }

 private:
  void refresh();

  WindowIconApplier iconApplier_;
  std::unique_ptr<LoginItem> missingLoginItem_;
  std::unique_ptr<GeneralPaneModel> model_;
  ObserverList::Token token_ = 0;
  SegmentedControl* appearance_;
  AccentPicker* accent_;
  AppIconPicker* appIcon_;
  QComboBox* namespaces_;
  QComboBox* retention_;
  QCheckBox* launchAtLogin_;
};

}  // namespace varno
