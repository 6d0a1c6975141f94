#pragma once

#include <array>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>
#include <string_view>

#include "Managers/Support/ObserverList.hpp"
#include "VarnoControlPlane/Dispatcher.hpp"
#include "VarnoControlPlane/UserDefaults.hpp"

namespace varno {

// Which icon the application shows: the installed one ("auto", shown as "System"), or one of the
// two artworks. `automatic` stands for the raw value "auto".
enum class AppIconChoice { automatic, light, dark };

inline constexpr std::array<AppIconChoice, 3> allAppIconChoices{
    AppIconChoice::automatic, AppIconChoice::light, AppIconChoice::dark};
inline constexpr std::string_view appIconChoiceKey = "VarnoAppIconChoice";

std::string_view rawValue(AppIconChoice choice);
// "System", "Light", "Dark".
std::string_view label(AppIconChoice choice);
// "light" and "dark" exactly; anything else, or nothing, is automatic.
AppIconChoice appIconChoiceFromStored(const std::optional<std::string>& stored);
AppIconChoice currentAppIconChoice(const UserDefaults& defaults);
void setAppIconChoice(UserDefaults& defaults, AppIconChoice choice);
// The artwork in effect: automatic follows the colour scheme, the others are fixed.
bool resolvedDark(AppIconChoice choice, bool schemeIsDark);
// The resource names of the two artworks.
std::string_view artworkName(bool dark);

// The icon view's turn when the artwork in effect changes: the icon turns edge-on (0.16 s), the
// artwork is swapped, and it turns back (0.18 s); its outer shadow fades while it turns. A turn
// whose target is no longer in effect half-way stops there, so a newer turn completes the change.
// Holds the end state of each step; the view animates between them (or not, in tests and shots).
class AppIconFlip {
 public:
  static constexpr std::chrono::milliseconds halfTurn{160};
  static constexpr std::chrono::milliseconds shadowBack{340};

  // `resolved` tells which artwork is in effect now.
  AppIconFlip(Dispatcher& dispatcher, std::function<bool()> resolved);
  ~AppIconFlip();
  AppIconFlip(const AppIconFlip&) = delete;
  AppIconFlip& operator=(const AppIconFlip&) = delete;

  // First appearance: the artwork in effect, at rest, without turning.
  void appear();
  // The artwork in effect may have changed: turns when it differs from the one shown.
  void resolvedChanged();

  std::optional<bool> shownDark() const { return shownDark_; }
  double flipAngle() const { return flipAngle_; }
  bool flipping() const { return flipping_; }

  ObserverList::Token addObserver(ObserverList::Observer observer) {
    return observers_.add(std::move(observer));
  }

 private:
  void flip(bool target);

  Dispatcher& dispatcher_;
  std::function<bool()> resolved_;
  std::optional<bool> shownDark_;
  std::optional<bool> lastResolved_;
  double flipAngle_ = 0;
  bool flipping_ = false;
  std::vector<DispatchToken> pending_;
  ObserverList observers_;
};

}  // namespace varno
