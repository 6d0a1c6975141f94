#pragma once

#include <string_view>

namespace varno {

// An on-device service that tells whether an image is sensitive. The screener makes a fresh one
// for every image and relies only on its policy and on one verdict for the file's first image.
class SensitivityAnalyzer {
 public:
  enum class Policy {
    disabled,  // no analysis is made for this user: nothing is decoded
    enabled,
  };
  enum class Verdict {
    sensitive,
    notSensitive,
    undecodable,  // the bytes hold no image the analyser can read
    failed,       // the analysis itself ended with an error
  };

  virtual ~SensitivityAnalyzer() = default;
  virtual Policy policy() const = 0;
  // Decodes the first image of the file (the others of a multi-image file are not looked at)
  // and analyses it. Blocking.
  virtual Verdict analyzeFirstImage(std::string_view imageData) = 0;
};

// The analyser of this system. Linux distributions ship no on-device sensitivity classifier,
// so its policy is always disabled and no image is ever decoded.
class SystemSensitivityAnalyzer final : public SensitivityAnalyzer {
 public:
  Policy policy() const override { return Policy::disabled; }
  Verdict analyzeFirstImage(std::string_view) override { return Verdict::failed; }
};

}  // namespace varno
