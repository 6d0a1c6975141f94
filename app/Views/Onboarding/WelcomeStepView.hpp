#pragma once

#include <QWidget>

#include "ViewModels/Onboarding/WelcomeStepModel.hpp"
#include "Views/Components/AppIcon/WindowIconApplier.hpp"

namespace varno {

class AppIconPicker;
class AppIconView;
class Dispatcher;
class ObservableUserDefaults;

// The first step: the application icon, the greeting, and the icon picker, whose choice is
// stored and applied to the windows at once. The icon drops in first, then the texts and the
// picker fade in (none of it with reduced motion).
class WelcomeStepView final : public QWidget {
 public:
  WelcomeStepView(ObservableUserDefaults& defaults, Dispatcher& dispatcher, bool reduceMotion,
                  QWidget* parent = nullptr);

  WelcomeStepModel& model() { return model_; }
  AppIconPicker* picker() const { return picker_; }

 private:
  WindowIconApplier applier_;
  WelcomeStepModel model_;
  AppIconPicker* picker_;
};

}  // namespace varno
