/*
 * Asks a newly made analyser for a verdict on one image and reduces every outcome to allowed or
 * blocked.
 */
#include "Managers/Feedback/SensitiveContentScreener.hpp"

namespace varno {

SensitiveContentScreener::SensitiveContentScreener()
    : SensitiveContentScreener([] { return std::make_unique<SystemSensitivityAnalyzer>(); }) {}

SensitiveContentScreener::SensitiveContentScreener(AnalyzerFactory makeAnalyzer)
    : makeAnalyzer_(std::move(makeAnalyzer)) {}

ScreenResult SensitiveContentScreener::screen(std::string_view imageData) const {
  try {
    // A fresh analyser for every image: none is kept between calls.
    const auto analyzer = makeAnalyzer_ ? makeAnalyzer_() : nullptr;
    // An empty factory or one that returns null is handled like a disabled policy, and the image
    // bytes are not passed on.
    if (!analyzer || analyzer->policy() == SensitivityAnalyzer::Policy::disabled) {
      return ScreenResult::allowed;
    }
    return analyzer->analyzeFirstImage(imageData) == SensitivityAnalyzer::Verdict::sensitive
               ? ScreenResult::blockedSensitive
               : ScreenResult::allowed;
  } catch (...) {
    // Catches everything, including a throwing factory, which keeps the promise not to throw.
    return ScreenResult::allowed;
  }
}

}  // namespace varno
