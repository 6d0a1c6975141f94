#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QuorlMCPStore/Text/UnicodeText.hpp"

namespace varno {
namespace {

TEST(UnicodeText, TrimsUnicodeWhiteSpaceButNotOtherCharacters) {
  EXPECT_EQ(trimWhitespaceAndNewlines("\xC2\xA0 \t\r\nx y\xE2\x80\xA8\xE3\x80\x80"), "x y");
  EXPECT_EQ(trimWhitespaceAndNewlines("\xC2\x85"), "");
  EXPECT_EQ(trimWhitespaceAndNewlines("\xC3\xA9"), "\xC3\xA9");  // é stays whole
  // A broken sequence at an end is a character, not white space.
  EXPECT_EQ(trimWhitespaceAndNewlines(" \xA0 "), "\xA0");

  EXPECT_EQ(trimSpacesAndTabs(" \t\xC2\xA0x\n "), "x\n");
  EXPECT_EQ(trimSpacesAndTabs("\r---\r"), "\r---\r");
}

TEST(UnicodeText, SplitsAtEveryLineBreakAndTreatsCrLfAsOne) {
  using Lines = std::vector<std::string_view>;
  EXPECT_EQ(splitLines(""), Lines{""});
  EXPECT_EQ(splitLines("a\n"), (Lines{"a", ""}));
  EXPECT_EQ(splitLines("a\r\nb\rc\n\nd"), (Lines{"a", "b", "c", "", "d"}));
  EXPECT_EQ(splitLines("a\n\rb"), (Lines{"a", "", "b"}));
  EXPECT_EQ(splitLines("a\vb\fc\xC2\x85"
                       "d\xE2\x80\xA8"
                       "e\xE2\x80\xA9"
                       "f"),
            (Lines{"a", "b", "c", "d", "e", "f"}));
}

TEST(UnicodeText, LowercasesFullUnicodeWithoutLocale) {
  EXPECT_EQ(unicodeLowercase("ÄBC Straße"), "äbc straße");
  EXPECT_EQ(unicodeLowercase("\xE2\x84\xAA"), "k");  // KELVIN SIGN
  EXPECT_EQ(unicodeLowercase("I"), "i");             // no Turkish dotless i
}

TEST(UnicodeText, ComposesCanonically) {
  EXPECT_EQ(unicodeNFC("E\xCC\x81t\xC3\xA9"), "\xC3\x89t\xC3\xA9");  // E + U+0301 -> U+00C9
  EXPECT_EQ(unicodeNFC("\xE2\x84\xAB"), "\xC3\x85");                 // ANGSTROM SIGN -> Å
  EXPECT_EQ(unicodeNFC("plain"), "plain");
  EXPECT_EQ(unicodeNFC("\xEF\xAC\x81"), "\xEF\xAC\x81");  // a ligature stays (not NFKC)
}

TEST(UnicodeText, ValidatesUtf8Strictly) {
  EXPECT_TRUE(isValidUtf8("plain \xC3\xA9 \xF0\x9F\x98\x80"));
  EXPECT_FALSE(isValidUtf8("\xC3"));              // truncated
  EXPECT_FALSE(isValidUtf8("\xC0\xAF"));          // overlong
  EXPECT_FALSE(isValidUtf8("\xED\xA0\x80"));      // surrogate
  EXPECT_FALSE(isValidUtf8("\xF4\x90\x80\x80"));  // past U+10FFFF
  EXPECT_FALSE(isValidUtf8("\xFF"));
}

// A path that may hold any byte is carried as UTF-8 with every byte kept: a text that is UTF-8
// without a backslash as it is, and no two texts alike (a Latin-1 name and one that spells its
// escape are told apart).
TEST(UnicodeText, CarriesEveryByteAsUtf8AndNoTwoTextsAlike) {
  const struct {
    std::string bytes;
    std::string carried;
  } cases[] = {
      {"/home/u/proj", "/home/u/proj"},
      {"/home/u/caf\xC3\xA9", "/home/u/caf\xC3\xA9"},
      {"/home/u/caf\xE9", "/home/u/caf\\xe9"},
      {"/home/u/caf\\xe9", "/home/u/caf\\\\xe9"},
      {"\xFF\xC3", "\\xff\\xc3"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(escapedUtf8(c.bytes), c.carried) << c.bytes;
    EXPECT_TRUE(isValidUtf8(escapedUtf8(c.bytes)));
  }
  EXPECT_NE(escapedUtf8("caf\xE9"), escapedUtf8("caf\\xe9"));
}

TEST(UnicodeText, ShowsOutsideTextOnOneLine) {
  const struct {
    std::string text;
    std::size_t limit;
    std::string shown;
  } cases[] = {
      {"plain", 5, "plain"},
      {"a\nb\tc\x7f", 10, "a?b?c?"},
      {"abcdef", 3, "abc\u2026"},
      {"ab\xC3\xA9z", 3, "ab\xC3\xA9\u2026"},  // never cut inside a character
      {"a\xC2\x9B"
       "b\xE2\x80\xAE"
       "c\xE2\x81\xA6"
       "d",
       20, "a?b?c?d"},  // C1, bidi overrides
      {"", 0, ""},
  };
  for (const auto& entry : cases) {
    EXPECT_EQ(shownOnOneLine(entry.text, entry.limit), entry.shown) << entry.text;
  }
}

// What may steer a terminal or reorder shown text: every C0 and C1 control, DEL, the
// bidirectional embeddings, overrides and isolates, and bytes that are not UTF-8. Their
// neighbours and everything else (accents, line separators, marks) are plain text.
TEST(UnicodeText, FindsAndEscapesControlsAndBidiOverrides) {
  const struct {
    std::string text;
    bool found;
    std::string escaped;
  } cases[] = {
      {"plain-name_1.2 \xC3\xA9\xF0\x9F\x98\x80", false, "plain-name_1.2 \xC3\xA9\xF0\x9F\x98\x80"},
      {"\x1B]0;owned\x07", true, "\\u001B]0;owned\\u0007"},  // retitles a terminal
      {"a\tb\rc\nd", true, "a\\u0009b\\u000Dc\nd"},
      {std::string("nul\0", 4), true, "nul\\u0000"},
      {"del\x7F", true, "del\\u007F"},
      {"\xC2\x80\xC2\x9B\xC2\x9F", true, "\\u0080\\u009B\\u009F"},  // C1
      {"\xC2\xA0", false, "\xC2\xA0"},                              // U+00A0 is no control
      {"\xE2\x80\xAA\xE2\x80\xAE", true, "\\u202A\\u202E"},
      {"\xE2\x81\xA6\xE2\x81\xA9", true, "\\u2066\\u2069"},
      {"\xE2\x80\xA9\xE2\x80\xAF\xE2\x81\xAA", false, "\xE2\x80\xA9\xE2\x80\xAF\xE2\x81\xAA"},
      {"lone\x9B", true, "lone\\x9B"},
      {"cut\xE2\x80", true, "cut\\xE2\\x80"},
  };
  for (const auto& entry : cases) {
    EXPECT_EQ(containsControlOrBidiOverride(entry.text), entry.found) << entry.escaped;
    EXPECT_EQ(escapeControlsAndBidiOverrides(entry.text, true), entry.escaped);
  }
  EXPECT_EQ(escapeControlsAndBidiOverrides("a\nb", false), "a\\u000Ab");
}

}  // namespace
}  // namespace varno
