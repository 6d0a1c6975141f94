#include <gtest/gtest.h>
#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/utext.h>

#include <cstddef>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "QuorlMCPStore/Text/GraphemeClusters.hpp"
#include "QuorlMCPStore/Text/UnicodeText.hpp"

namespace varno {
namespace {

constexpr std::size_t kAll = std::numeric_limits<std::size_t>::max();

// ICU's own segmentation through its C++ interface, linked into this test directly.
std::vector<std::size_t> icuEnds(const std::string& text) {
  UErrorCode status = U_ZERO_ERROR;
  UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
  std::unique_ptr<icu::BreakIterator> clusters(
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  clusters->setText(utext, status);
  EXPECT_TRUE(U_SUCCESS(status));
  std::vector<std::size_t> ends;
  clusters->first();
  for (int32_t next = clusters->next(); next != icu::BreakIterator::DONE; next = clusters->next()) {
    ends.push_back(static_cast<std::size_t>(next));
  }
  clusters.reset();
  utext_close(utext);
  return ends;
}

TEST(GraphemeClusters, AgreeWithIcuOnAsciiControlsAndCombinedCharacters) {
  const std::vector<std::string> texts{
      "",
      "plain words",
      "a\r\nb\n\rc\r\r\n",  // CR LF is one cluster, LF CR two
      std::string("\0\t\x1b[0m\x7f", 8),
      "cafe\u0301 \u00e9",                           // combining accent
      "\U0001F1E9\U0001F1EA\U0001F1EB",              // two flags' worth of regional indicators
      "\U0001F469\u200D\U0001F469\u200D\U0001F467",  // one family emoji
      "\xff\xfe a",                                  // ill-formed bytes
  };
  for (const auto& text : texts) {
    const auto ends = graphemeClusterEnds(text, kAll);
    ASSERT_TRUE(ends.has_value()) << text;
    EXPECT_EQ(*ends, icuEnds(text)) << text;
  }
}

// The count skips ICU only for plain ASCII: a carriage return or a byte above 0x7F anywhere,
// at each place within or after the eight-byte steps, is counted as ICU counts it.
TEST(GraphemeClusters, CharacterCountFindsEveryCarriageReturnAndNonAsciiByte) {
  const std::vector<std::string> marks{"\r\n", "\r", "\u00e9", "e\u0301"};
  for (const auto& mark : marks) {
    for (std::size_t at = 0; at <= 19; ++at) {
      std::string text(19, 'x');
      text.insert(at, mark);
      EXPECT_EQ(characterCount(text), static_cast<std::int64_t>(icuEnds(text).size()))
          << at << " " << mark;
    }
  }
  EXPECT_EQ(characterCount(std::string(64, 'a')), 64);
  EXPECT_EQ(characterCount(""), 0);
}

TEST(GraphemeClusters, StopAtTheLimit) {
  EXPECT_EQ(graphemeClusterEnds("a\r\nbc", 2), (std::vector<std::size_t>{1, 3}));
  EXPECT_EQ(graphemeClusterEnds("e\u0301e\u0301e", 2), (std::vector<std::size_t>{3, 6}));
  EXPECT_EQ(graphemeClusterEnds("ab", 0), std::vector<std::size_t>{});
}

TEST(UnicodeText, LowercasingReadsIllFormedBytesAsReplacementCharacters) {
  EXPECT_EQ(unicodeLowercase("\xff\xC3\x84X"), "\xEF\xBF\xBD\xC3\xA4x");
}

}  // namespace
}  // namespace varno
