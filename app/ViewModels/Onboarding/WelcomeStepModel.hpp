#pragma once

#include <string_view>

#include "ViewModels/Shell/AppIconApplier.hpp"
#include "ViewModels/Shell/AppIconChoice.hpp"

namespace varno {

class UserDefaults;

// The welcome step: its texts and the application icon picker. The choice is read once when the
// step is shown; a new choice is stored at once and then applied.
class WelcomeStepModel {
 public:
  static constexpr std::string_view title = "Welcome to Varno";
  static constexpr std::string_view subtitle =
      "One control plane for every AI agent on your computer. Varno finds your existing setups, "
      "brings their tools together, and routes them through one place.";
  static constexpr std::string_view pickerCaption = "App icon";

  WelcomeStepModel(UserDefaults& defaults, AppIconApplier& applier);

  AppIconChoice iconChoice() const { return iconChoice_; }
  // Stores and applies a choice that differs from the one shown; the same choice does nothing.
  void choose(AppIconChoice choice);

 private:
  UserDefaults& defaults_;
  AppIconApplier& applier_;
  AppIconChoice iconChoice_;
};

}  // namespace varno
