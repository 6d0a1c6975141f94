#include <gtest/gtest.h>

#include "QuorlMCP/Vault/SecretRedaction.hpp"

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
