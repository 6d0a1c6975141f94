#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "Managers/Support/ObservableUserDefaults.hpp"
#include "Managers/Support/ObserverList.hpp"

namespace varno {

// The settings window's Advanced pane: the tokens the router itself adds to an agent's context,
// which the command island adds to its exposed-token figure. Main thread only.
class AdvancedPaneModel {
 public:
  static constexpr std::int64_t minimum = 0;
  static constexpr std::int64_t maximum = 5000;
  static constexpr std::int64_t step = 50;
  static constexpr std::string_view routerHeader = "Router";
  static constexpr std::string_view overheadTitle = "Router token overhead";
  static constexpr std::string_view resetTitle = "Reset to Default";
  static constexpr std::string_view routerFooter =
      "Estimated tokens the router itself adds, included in the exposed-token total shown in the "
      "island. Most setups should leave this at the default.";

  explicit AdvancedPaneModel(ObservableUserDefaults& defaults);
  ~AdvancedPaneModel();
  AdvancedPaneModel(const AdvancedPaneModel&) = delete;
  AdvancedPaneModel& operator=(const AdvancedPaneModel&) = delete;

  ObserverList::Token addObserver(ObserverList::Observer observer) {
    return observers_.add(std::move(observer));
  }
  void removeObserver(ObserverList::Token token) { observers_.remove(token); }

  // The stored estimate, 250 when none is stored.
  std::int64_t baseTokenEstimate() const;
  // Plain decimal digits, no grouping ("5000").
  std::string valueText() const;
  // One step up or down, kept within 0 to 5000.
  bool canIncrement() const { return baseTokenEstimate() < maximum; }
  bool canDecrement() const { return baseTokenEstimate() > minimum; }
  void increment();
  void decrement();
  // Enabled at every value but the default.
  bool canReset() const;
  void reset();

 private:
  void store(std::int64_t value);

  ObservableUserDefaults& defaults_;
  ObserverList observers_;
  ObserverList::Token token_ = 0;
};

}  // namespace varno
