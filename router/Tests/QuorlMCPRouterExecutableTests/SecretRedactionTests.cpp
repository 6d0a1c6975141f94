#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "QuorlMCP/Vault/SecretRedaction.hpp"
#include "QuorlMCPStore/Process/McpLog.hpp"

namespace varno {
namespace {

TEST(SecretRedaction, Cases) {
  struct Case {
    std::string text;
    std::set<std::string> secrets;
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
  for (const Case& c : cases) EXPECT_EQ(redactSecrets(c.text, c.secrets), c.expected) << c.text;
}

}  // namespace
}  // namespace varno

namespace varno {
namespace {

// The room the excerpt rule's "… (<length> bytes)" takes beyond the cut.
constexpr std::size_t kExcerptNote = 32;

// A filled value is hidden in each form it travels in; a value of fewer than six characters is
// ordinary text and is not searched for, so it garbles nothing.
TEST(SecretRedaction, TheFormsOfAFilledValueAndTheShortestSearched) {
  struct Case {
    std::string value;
    std::string text;
    std::string expected;
  };
  const std::string httpFailure = "HTTP 401 from notes (http://127.0.0.1:8931/mcp)";
  const std::vector<Case> cases = {
      {"Zq9s3cr3tKx7", "bad token Zq9s3cr3tKx7", "bad token [REDACTED]"},
      // A url's value: as filled, percent-decoded (a "+" as a space or kept), percent-encoded.
      {"a+b%2Fc", "echo a+b%2Fc", "echo [REDACTED]"},
      {"a+b%2Fc", "echo a b/c.", "echo [REDACTED]."},
      {"a+b%2Fc", "echo a+b/c.", "echo [REDACTED]."},
      {"a+b%2Fc", "echo a%2Bb%252Fc", "echo [REDACTED]"},
      {"p@ss w/rd!", "q=p%40ss%20w%2Frd%21&", "q=[REDACTED]&"},
      {"p@ss w/rd!", "q=p%40ss%20w%2frd%21&", "q=[REDACTED]&"},
      {"p@ss w/rd!", "q=p%40ss+w%2Frd%21&", "q=[REDACTED]&"},
      {"p@ss w/rd!", "said p@ss w/rd!", "said [REDACTED]"},
      // Too short to be a secret: left alone.
      {"1", httpFailure, httpFailure},
      {"mcp", httpFailure, httpFailure},
      {"12345", "id 12345", "id 12345"},
      {"123456", "id 123456", "id [REDACTED]"},
      // Counted in characters, not bytes.
      {"ключ", "мой ключ", "мой ключ"},
      {"ключик", "мой ключик", "мой [REDACTED]"},
      {"", "nothing", "nothing"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(redactedExcerpt(c.text, hiddenForms(c.value), 1024), c.expected)
        << c.value << " in " << c.text;
  }
  EXPECT_TRUE(hiddenForms("mcp").empty());
  EXPECT_TRUE(hiddenForms("12345").empty());
}

// Hiding never makes a text longer than its cut, and a value the cut would split is hidden
// before the cut: no piece of it shows.
TEST(SecretRedaction, HidingNeverOutgrowsTheCut) {
  struct Case {
    std::string label;
    std::string value;
    std::string text;
    std::size_t limit;
  };
  const std::string six = "abcdef";
  const std::string longValue = "0123456789abcdefghijklmnopqrstuvwxyzABCD";
  std::string made;  // 15 MB made of the value
  while (made.size() < 15'000'000) made += six;
  const std::vector<Case> cases = {
      {"15 MB of the value", six, made, 1024},
      {"fits before hiding, not after", six,
       [&] {
         std::string text;
         for (int i = 0; i < 100; ++i) text += six;
         return text;
       }(),
       700},
      {"a value longer than its marker", longValue,
       [&] {
         std::string text;
         for (int i = 0; i < 1000; ++i) text += longValue + " ";
         return text;
       }(),
       1024},
      {"a value across the cut", longValue, std::string(1020, 'x') + longValue + " tail", 1024},
      {"a value just past the cut", longValue, std::string(1024, 'x') + longValue, 1024},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string shown = redactedExcerpt(c.text, hiddenForms(c.value), c.limit);
    EXPECT_LE(shown.size(), c.limit + kExcerptNote);
    EXPECT_LE(shown.size(), std::max(c.text.size(), c.limit + kExcerptNote));
    EXPECT_EQ(shown.find(c.value.substr(0, 4)), std::string::npos) << shown;
    EXPECT_TRUE(shown.ends_with("(" + std::to_string(c.text.size()) + " bytes)")) << shown;
  }
  // With nothing to hide the cut is the excerpt rule's own.
  EXPECT_EQ(redactedExcerpt(made, {}, 1024), logExcerpt(made, 1024));
  EXPECT_EQ(redactedExcerpt("short", hiddenForms(six), 1024), "short");
}

}  // namespace
}  // namespace varno
