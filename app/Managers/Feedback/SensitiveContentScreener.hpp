#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "Managers/Feedback/SensitivityAnalyzer.hpp"

namespace varno {

enum class ScreenResult { allowed, blockedSensitive };

// Decides on the device whether a picked image may travel with a report. Only a positive
// verdict blocks: a disabled policy, bytes that are no image and a failed analysis all let the
// image through. Blocking (the analysis may take a while): call it from a worker thread.
class SensitiveContentScreener {
 public:
  using AnalyzerFactory = std::function<std::unique_ptr<SensitivityAnalyzer>()>;

  // Screens with the system's analyser.
  SensitiveContentScreener();
  // Screens with analysers from `makeAnalyzer`, one per call.
  explicit SensitiveContentScreener(AnalyzerFactory makeAnalyzer);

  // Never throws.
  ScreenResult screen(std::string_view imageData) const;

 private:
  AnalyzerFactory makeAnalyzer_;
};

}  // namespace varno
