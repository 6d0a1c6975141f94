/*
 * Steps, resets and shows one integer held in the user defaults, keeping no copy of its own. Reads
 * go through baseTokenEstimate and writes through store; the writers do not notify, but rely on
 * the observer of the key to do it.
 */
#include "ViewModels/Settings/AdvancedPaneModel.hpp"

#include <algorithm>

#include "ViewModels/Island/SavingsReadout.hpp"

namespace varno {

AdvancedPaneModel::AdvancedPaneModel(ObservableUserDefaults& defaults) : defaults_(defaults) {
  token_ =
      defaults_.addObserver(SavingsReadout::baseTokenEstimateKey, [this] { observers_.notify(); });
}

AdvancedPaneModel::~AdvancedPaneModel() { defaults_.removeObserver(token_); }

std::int64_t AdvancedPaneModel::baseTokenEstimate() const {
  // The island's own reading, so both show the same figure.
  return SavingsReadout::baseTokenEstimate(defaults_);
}

std::string AdvancedPaneModel::valueText() const { return std::to_string(baseTokenEstimate()); }

void AdvancedPaneModel::increment() {
  // The clamp matters for values off the 50 grid: 4980 steps to 5030, which is stored as 5000.
  if (canIncrement()) store(std::clamp(baseTokenEstimate() + step, minimum, maximum));
}

void AdvancedPaneModel::decrement() {
  // Likewise 30 steps to -20, which is stored as 0.
  if (canDecrement()) store(std::clamp(baseTokenEstimate() - step, minimum, maximum));
}

bool AdvancedPaneModel::canReset() const {
  return baseTokenEstimate() != SavingsReadout::defaultBaseTokenEstimate;
}

void AdvancedPaneModel::reset() { store(SavingsReadout::defaultBaseTokenEstimate); }

void AdvancedPaneModel::store(std::int64_t value) {
  defaults_.setInteger(SavingsReadout::baseTokenEstimateKey, value);
}

}  // namespace varno
