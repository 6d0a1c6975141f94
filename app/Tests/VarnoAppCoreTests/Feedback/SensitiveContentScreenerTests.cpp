/*
 * Checks that an image is blocked only on a positive verdict and passes when the policy is
 * disabled, the image cannot be decoded, or the analysis fails or throws. The fake analyser takes
 * its answers from a record owned by the test and counts its calls there, so the counts survive
 * the short-lived analysers. The last test uses the system analyser instead.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "Managers/Feedback/SensitiveContentScreener.hpp"

namespace varno::testing {
namespace {

using Policy = SensitivityAnalyzer::Policy;
using Verdict = SensitivityAnalyzer::Verdict;

// An analyser with a set policy and verdict that counts what it was asked.
struct FakeAnalysis {
  Policy policy = Policy::enabled;
  std::optional<Verdict> verdict;  // none: the analysis throws
  int made = 0;
  int analysed = 0;
};

class FakeSensitivityAnalyzer final : public SensitivityAnalyzer {
 public:
  explicit FakeSensitivityAnalyzer(FakeAnalysis& analysis) : analysis_(analysis) {}
  Policy policy() const override { return analysis_.policy; }
  Verdict analyzeFirstImage(std::string_view) override {
    ++analysis_.analysed;
    if (!analysis_.verdict) throw std::runtime_error("analysis failed");
    return *analysis_.verdict;
  }

 private:
  FakeAnalysis& analysis_;
};

SensitiveContentScreener fakeScreener(FakeAnalysis& analysis) {
  // The factory and the analysers it makes refer to the record, so it must outlive the screener.
  return SensitiveContentScreener([&analysis] {
    ++analysis.made;
    return std::make_unique<FakeSensitivityAnalyzer>(analysis);
  });
}

TEST(SensitiveContentScreener, OnlyAPositiveVerdictBlocks) {
  struct Case {
    Policy policy;
    std::optional<Verdict> verdict;
    ScreenResult expected;
    int analysed;
  };
  const Case cases[] = {
      {Policy::disabled, Verdict::sensitive, ScreenResult::allowed, 0},
      {Policy::enabled, Verdict::sensitive, ScreenResult::blockedSensitive, 1},
      {Policy::enabled, Verdict::notSensitive, ScreenResult::allowed, 1},
      {Policy::enabled, Verdict::undecodable, ScreenResult::allowed, 1},
      {Policy::enabled, Verdict::failed, ScreenResult::allowed, 1},
      {Policy::enabled, std::nullopt, ScreenResult::allowed, 1},
  };
  for (const auto& c : cases) {
    // The tens digit is the policy and the units digit the verdict, with 9 for the throwing row,
    // so a failure names its row.
    SCOPED_TRACE(static_cast<int>(c.policy) * 10 + (c.verdict ? static_cast<int>(*c.verdict) : 9));
    FakeAnalysis analysis{c.policy, c.verdict};
    const auto screener = fakeScreener(analysis);
    EXPECT_EQ(screener.screen("\x89PNG"), c.expected);
    EXPECT_EQ(analysis.analysed, c.analysed) << "a disabled policy decodes nothing";
    EXPECT_EQ(screener.screen("\x89PNG"), c.expected);
    // Two images mean two factory calls even in the disabled row, because the policy is asked of
    // an analyser.
    EXPECT_EQ(analysis.made, 2) << "a fresh analyser for every image";
  }
}

TEST(SensitiveContentScreener, TheSystemAnalyserLetsEveryImageThrough) {
  EXPECT_EQ(SystemSensitivityAnalyzer().policy(), Policy::disabled);
  EXPECT_EQ(SensitiveContentScreener().screen("not an image"), ScreenResult::allowed);
}

}  // namespace
}  // namespace varno::testing
