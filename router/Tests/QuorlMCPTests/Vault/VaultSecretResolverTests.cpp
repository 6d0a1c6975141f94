#include <gtest/gtest.h>

#include <map>

#include "QuorlMCP/Vault/VaultSecretResolver.hpp"

namespace varno {
namespace {

TEST(VaultSecretResolver, ReplacesEachReferenceOnItsOwn) {
  const std::map<std::string, std::string> vault = {
      {"TOKEN", "s3cret"}, {"", "empty-name"}, {" A B ", "blanks"}, {"${vault:X", "nested"}};
  struct Case {
    const char* text;
    const char* expected;
    std::vector<std::string> asked;
  };
  const Case cases[] = {
      {"Bearer ${vault:TOKEN}", "Bearer s3cret", {"TOKEN"}},
      {"${vault:TOKEN}-${vault:DENIED}", "s3cret-${vault:DENIED}", {"TOKEN", "DENIED"}},
      {"a${vault:TOKEN}b${vault:TOKEN}c", "as3cretbs3cretc", {"TOKEN", "TOKEN"}},
      {"no ${vault:closing brace", "no ${vault:closing brace", {}},
      {"${vault:TOKEN} then ${vault:open", "s3cret then ${vault:open", {"TOKEN"}},
      {"${vault:}", "empty-name", {""}},
      {"${vault: A B }", "blanks", {" A B "}},
      {"${vault:${vault:X}}", "nested}", {"${vault:X"}},
      {"plain $vault:TOKEN {text}", "plain $vault:TOKEN {text}", {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> asked;
    const std::string result = VaultSecretResolver::resolve(c.text, [&](const std::string& name) {
      asked.push_back(name);
      auto it = vault.find(name);
      return it == vault.end() ? std::nullopt : std::optional(it->second);
    });
    EXPECT_EQ(result, c.expected) << c.text;
    EXPECT_EQ(asked, c.asked) << c.text;
  }
}

}  // namespace
}  // namespace varno
