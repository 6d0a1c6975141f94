/*
 * Keeps the picker's shown icon, the stored setting and the applied icon in step, starting from
 * whatever choice the given defaults hold at construction.
 */
#include "ViewModels/Onboarding/WelcomeStepModel.hpp"

#include "VarnoControlPlane/UserDefaults.hpp"

namespace varno {

WelcomeStepModel::WelcomeStepModel(UserDefaults& defaults, AppIconApplier& applier)
    : defaults_(defaults), applier_(applier), iconChoice_(currentAppIconChoice(defaults)) {}

void WelcomeStepModel::choose(AppIconChoice choice) {
  if (choice == iconChoice_) return;
  iconChoice_ = choice;
  setAppIconChoice(defaults_, choice);
  applier_.apply(choice);
}

}  // namespace varno
