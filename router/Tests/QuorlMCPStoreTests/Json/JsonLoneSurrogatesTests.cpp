#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "QuorlMCPStore/Json/JsonLoneSurrogates.hpp"

namespace varno {
namespace {

// Only an escape that stands for half a character is replaced; pairs, escaped backslashes and
// what stands outside strings are left as written.
TEST(JsonLoneSurrogates, OnlyLoneHalvesInsideStringsAreReplaced) {
  const struct {
    const char* what;
    std::string text;
    std::optional<std::string> expected;
  } rows[] = {
      {"a lone low half", R"({"n":"caf\udce9.txt"})", R"({"n":"caf\ufffd.txt"})"},
      {"a lone high half at the end", R"(["\uD83D"])", R"(["\ufffd"])"},
      {"a high half before another high", R"(["\ud83d\ud83d\ude00"])", R"(["\ufffd\ud83d\ude00"])"},
      {"a pair", R"(["\ud83d\ude00"])", std::nullopt},
      {"an escaped backslash before u", R"(["\\udce9"])", std::nullopt},
      {"outside a string", R"({"\u0041":1} \udce9)", std::nullopt},
      {"a cut-off escape", R"(["\udc)", std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(withLoneSurrogatesReplaced(row.text), row.expected);
  }
}

}  // namespace
}  // namespace varno
