#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "QuorlMCP/Vault/SecretRedaction.hpp"
#include "QuorlMCPStore/Process/McpLog.hpp"
#include "QuorlMCPStore/Process/WorkCounters.hpp"
#include "ValueSpellings.hpp"

namespace varno {
namespace {

using testing::spellingsOf;

HiddenForms exactly(const std::vector<std::string>& secrets) {
  HiddenForms forms;
  for (const std::string& secret : secrets) forms.addExactly(secret);
  return forms;
}

HiddenForms filled(const std::string& value) {
  HiddenForms forms;
  forms.addFilledValue(value);
  return forms;
}

TEST(SecretRedaction, Cases) {
  struct Case {
    std::string text;
    std::vector<std::string> secrets;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"token=abc123 again abc123", {"abc123"}, "token=[REDACTED] again [REDACTED]"},
      {"nothing here", {"abc"}, "nothing here"},
      {"x", {"x"}, "[REDACTED]"},
      {"secretsecret", {"secret"}, "[REDACTED][REDACTED]"},  // touching occurrences
      // A longer secret holding a shorter one is hidden whole.
      {"key=abcdef", {"abc", "abcdef"}, "key=[REDACTED]"},
      {"abc and abcdef", {"abc", "abcdef"}, "[REDACTED] and [REDACTED]"},
      // Overlapping secrets leave no piece of either.
      {"abcde", {"abc", "cde"}, "[REDACTED]"},
      // A secret that occurs in the marker does not break markers already put in.
      {"E=ABE", {"ABE", "E"}, "[REDACTED]=[REDACTED]"},
      {"aaa", {"aa"}, "[REDACTED]"},
      {"", {"a"}, ""},
      {"keep", {""}, "keep"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(redactSecrets(c.text, exactly(c.secrets)), c.expected) << c.text;
  }
}

}  // namespace
}  // namespace varno

namespace varno {
namespace {

// The room the excerpt rule's "… (<length> bytes)" takes beyond the cut.
constexpr std::size_t kExcerptNote = 32;

// A filled value is hidden in each spelling it travels in: as it is, percent-encoded whole or in
// part as real encoders do, JSON-escaped, inside base64 at any alignment, and as a server reads
// it back percent-decoded. A value, or a form of one, of fewer than six characters is ordinary
// text and is not searched for, so it garbles nothing.
TEST(SecretRedaction, TheFormsOfAFilledValueAndTheShortestSearched) {
  struct Case {
    std::string value;
    std::string text;
    std::string expected;
  };
  const std::string httpFailure = "HTTP 401 from notes (http://127.0.0.1:35973/mcp)";
  std::vector<Case> cases = {
      {"Zq9s3cr3tKx7", "bad token Zq9s3cr3tKx7", "bad token [REDACTED]"},
      // A url's value: as filled, percent-decoded (a "+" as a space or kept), percent-encoded.
      {"a+b%2Fcdef", "echo a+b%2Fcdef", "echo [REDACTED]"},
      {"a+b%2Fcdef", "echo a b/cdef.", "echo [REDACTED]."},
      {"a+b%2Fcdef", "echo a+b/cdef.", "echo [REDACTED]."},
      {"a+b%2Fcdef", "echo a%2Bb%252Fcdef", "echo [REDACTED]"},
      {"a+b%2Fc", "echo a b/c.", "echo a b/c."},  // decoded, too short
      {"p@ss w/rd!", "q=p%40ss%20w%2Frd%21&", "q=[REDACTED]&"},
      {"p@ss w/rd!", "q=p%40ss%20w%2frd%21&", "q=[REDACTED]&"},
      {"p@ss w/rd!", "q=p%40ss+w%2Frd%21&", "q=[REDACTED]&"},
      {"p@ss w/rd!", "said p@ss w/rd!", "said [REDACTED]"},
      // Beyond ASCII: percent-encoded bytes, \u escapes, a surrogate pair.
      {"ключик", "мой %D0%BA%D0%BB%D1%8E%D1%87%D0%B8%D0%BA", "мой [REDACTED]"},
      {"ключик", "мой \\u043a\\u043B\\u044e\\u0447\\u0438\\u043a", "мой [REDACTED]"},
      {"k3y-\U0001F511-x", "k3y-\\ud83d\\udd11-x!", "[REDACTED]!"},
      // Too short to be a secret: left alone.
      {"1", httpFailure, httpFailure},
      {"mcp", httpFailure, httpFailure},
      {"12345", "id 12345", "id 12345"},
      {"123456", "id 123456", "id [REDACTED]"},
      // A form too short: "%2Fmcp" read back percent-decoded is "/mcp", which urls hold.
      {"%2Fmcp", httpFailure, httpFailure},
      {"%2Fmcp", "at %2Fmcp and %252Fmcp", "at [REDACTED] and [REDACTED]"},
      // Counted in characters, not bytes.
      {"ключ", "мой ключ", "мой ключ"},
      {"ключик", "мой ключик", "мой [REDACTED]"},
      {"", "nothing", "nothing"},
      // Something near the value is no spelling of it.
      {"Zq9s3cr3tKx7", "Zq9s3cr3tKx%37 Zq9s3cr3tKx", "[REDACTED] Zq9s3cr3tKx"},
  };
  const std::string value = "Zq9/s3cr\"t\\!(Kx7)* 'a~b";
  for (const testing::Spelling& spelling : spellingsOf(value)) {
    cases.push_back({value, "said " + spelling.text + ".", "said " + spelling.hidden + "."});
  }
  for (const Case& c : cases) {
    EXPECT_EQ(redactedExcerpt(c.text, filled(c.value), 1024), c.expected)
        << c.value << " in " << c.text;
  }
  EXPECT_TRUE(filled("mcp").empty());
  EXPECT_TRUE(filled("12345").empty());
}

// Hiding never makes a text longer than its cut, and a value the cut would split is hidden
// before the cut: no piece of it shows. Only as much of the text is searched as the cut can
// show, however the text is made.
TEST(SecretRedaction, HidingNeverOutgrowsTheCutNorSearchesBeyondIt) {
  struct Case {
    std::string label;
    std::string value;
    std::string text;
    std::size_t limit;
  };
  const auto repeated = [](const std::string& part, std::size_t bytes) {
    std::string text;
    while (text.size() < bytes) text += part;
    return text;
  };
  const std::string six = "abcdef";
  const std::string longValue = "0123456789abcdefghijklmnopqrstuvwxyzABCD";
  const std::vector<Case> cases = {
      {"15 MB of the value", six, repeated(six, 15'000'000), 1024},
      {"15 MB of a value made of one letter", "zzzzzz", repeated("z", 15'000'000), 1024},
      {"fits before hiding, not after", six, repeated(six, 600), 700},
      {"a value longer than its marker", longValue, repeated(longValue + " ", 41'000), 1024},
      {"a value across the cut", longValue, std::string(1020, 'x') + longValue + " tail", 1024},
      {"a value just past the cut", longValue, std::string(1024, 'x') + longValue, 1024},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const auto before = WorkCounters::now();
    const std::string shown = redactedExcerpt(c.text, filled(c.value), c.limit);
    EXPECT_LE(WorkCounters::now().since(before).placesSearchedForValues, c.limit);
    EXPECT_LE(shown.size(), c.limit + kExcerptNote);
    EXPECT_LE(shown.size(), std::max(c.text.size(), c.limit + kExcerptNote));
    EXPECT_EQ(shown.find(c.value.substr(0, 4)), std::string::npos) << shown;
    EXPECT_TRUE(shown.ends_with("(" + std::to_string(c.text.size()) + " bytes)")) << shown;
  }
  // With nothing to hide the cut is the excerpt rule's own.
  const std::string made = repeated(six, 15'000'000);
  EXPECT_EQ(redactedExcerpt(made, HiddenForms(), 1024), logExcerpt(made, 1024));
  EXPECT_EQ(redactedExcerpt("short", filled(six), 1024), "short");
}

// Every string of a value is hidden, whatever its place and whether key or value, and the
// strings together are cut to the limit: what comes after the cut is left out.
TEST(SecretRedaction, EveryStringOfAValueIsHiddenAndAllOfThemCut) {
  const std::string value = "Zq9s3cr3tKx7";
  HiddenForms forms = filled(value);
  forms.addFilledValue("zzzzzz");
  struct Case {
    std::string label;
    AnyCodable given;
    AnyCodable expected;
  };
  const std::vector<Case> cases = {
      {"a text item", AnyCodable::array({{{"type", "text"}, {"text", "bad token " + value}}}),
       AnyCodable::array({{{"type", "text"}, {"text", "bad token [REDACTED]"}}})},
      {"deep inside, in keys and among other values",
       AnyCodable::array({{{"type", "resource"},
                           {"resource", {{"uri", "file:///x?k=" + value}, {"text", value}}},
                           {"annotations", {{"audience", {"user", value}}, {"priority", 1}}},
                           {"_meta", {{value, true}, {"n", nullptr}}}}}),
       AnyCodable::array(
           {{{"type", "resource"},
             {"resource", {{"uri", "file:///x?k=[REDACTED]"}, {"text", "[REDACTED]"}}},
             {"annotations", {{"audience", {"user", "[REDACTED]"}}, {"priority", 1}}},
             {"_meta", {{"[REDACTED]", true}, {"n", nullptr}}}}})},
      {"nothing to hide", AnyCodable{{"a", {1, 2.5, "b"}}}, AnyCodable{{"a", {1, 2.5, "b"}}}},
      {"a lone string", AnyCodable(value + "!"), AnyCodable("[REDACTED]!")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(redactedJson(c.given, forms, 1024), c.expected) << c.label;
  }

  // A value of digits is hidden where it comes back as a number too, as one or inside one
  // (negative, a fraction), in a value, in _meta or annotations, at any depth; a number that
  // holds no value, or only part of one, stays the number it was.
  HiddenForms digits = filled("739148256031");
  digits.addFilledValue("Zq9s3cr3tKx7");
  struct NumberCase {
    std::string label;
    AnyCodable given;
    AnyCodable expected;
  };
  const std::vector<NumberCase> numberCases = {
      {"the value as a number", AnyCodable(739148256031), AnyCodable("[REDACTED]")},
      {"inside a longer one", AnyCodable(-17391482560319), AnyCodable("[REDACTED]")},
      {"as a fraction", AnyCodable(739148256031.5), AnyCodable("[REDACTED]")},
      {"an unsigned one", AnyCodable(std::uint64_t{18000739148256031000u}),
       AnyCodable("[REDACTED]")},
      {"in annotations and _meta, beside other numbers",
       AnyCodable::array({{{"type", "text"},
                           {"text", "no"},
                           {"annotations", {{"account", 739148256031}, {"priority", 0.5}}},
                           {"_meta", {{"pin", {739148256031, 7391482560}}, {"739148256031", 1}}}}}),
       AnyCodable::array({{{"type", "text"},
                           {"text", "no"},
                           {"annotations", {{"account", "[REDACTED]"}, {"priority", 0.5}}},
                           {"_meta", {{"pin", {"[REDACTED]", 7391482560}}, {"[REDACTED]", 1}}}}})},
      {"no value in it", AnyCodable{{"n", {42, -1, 3.25, 739148}}},
       AnyCodable{{"n", {42, -1, 3.25, 739148}}}},
  };
  for (const NumberCase& c : numberCases) {
    const AnyCodable shown = redactedJson(c.given, digits, 1024);
    EXPECT_EQ(shown, c.expected) << c.label;
    EXPECT_EQ(parseJson(shown.dump()), c.expected) << c.label;
  }

  // Cut: the strings share the room, each member and element taking one byte of it besides.
  const AnyCodable three = AnyCodable::array({std::string(40, 'a'), std::string(40, 'b'), "c"});
  EXPECT_EQ(redactedJson(three, forms, 1000), three);
  EXPECT_EQ(redactedJson(three, forms, 60),
            AnyCodable::array({std::string(40, 'a'), std::string(18, 'b') + "\u2026 (40 bytes)"}));
  EXPECT_EQ(redactedJson(three, forms, 41), AnyCodable::array({std::string(40, 'a')}));

  // However many strings, however long, and however deep: at most the limit of text, and no
  // more of it searched.
  AnyCodable many = AnyCodable::array();
  // Hidden to one marker each: shorter once hidden than what was searched.
  AnyCodable shrinking = AnyCodable::array();
  for (int i = 0; i < 2000; ++i) {
    many.push_back({{"text", value + std::string(1000, 'x')}});
    shrinking.push_back(value + std::string(1000, 'z'));
  }
  AnyCodable deep = value;
  for (int depth = 0; depth < kMaxJsonDepth - 1; ++depth) deep = AnyCodable::array({deep});
  for (const AnyCodable* given : {&many, &shrinking, &deep}) {
    const auto before = WorkCounters::now();
    const std::string shown = redactedJson(*given, forms, 16 * 1024).dump();
    EXPECT_LE(WorkCounters::now().since(before).placesSearchedForValues, 16u * 1024);
    EXPECT_LE(shown.size(), 20u * 1024 + kMaxJsonDepth * 2);
    EXPECT_EQ(shown.find(value), std::string::npos);
    EXPECT_NE(shown.find("[REDACTED]"), std::string::npos);
  }
}

}  // namespace
}  // namespace varno
