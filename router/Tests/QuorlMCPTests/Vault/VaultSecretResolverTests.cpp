/*
 * Checks how `${vault:NAME}` references in a text are filled in through a lookup the caller
 * supplies, and how a wrapper around such a lookup cuts down repeated questions. The first test
 * answers from a fixed map and records the names asked, so the resulting text and the order of
 * lookups are both compared. The second wraps one recording lookup twice and shows that remembered
 * answers belong to the wrapper, not to the lookup beneath it.
 */
#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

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
  // A name runs to the first closing brace and is taken as it stands, blanks included: in
  // `${vault:${vault:X}}` it is `${vault:X`, which gives `nested`, and the second brace stays as
  // text.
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
      // No value leaves the reference in the text as written, as the DENIED row expects.
      return it == vault.end() ? std::nullopt : std::optional(it->second);
    });
    EXPECT_EQ(result, c.expected) << c.text;
    EXPECT_EQ(asked, c.asked) << c.text;
  }
}

// One start asks once per name, whatever its texts name twice: a secret, a refusal alike. A
// lookup that could not decide is asked again; another start asks anew.
TEST(VaultSecretResolver, AskingOncePerNameAsksEachNameOnce) {
  std::vector<std::string> asked;
  bool brokerDown = true;
  const VaultSecretResolver::Lookup broker =
      [&](const std::string& name) -> std::optional<std::string> {
    asked.push_back(name);
    if (name == "FLAKY" && brokerDown) {
      brokerDown = false;
      throw std::runtime_error("no answer");
    }
    if (name == "DENIED") return std::nullopt;
    return "value-of-" + name;
  };
  const VaultSecretResolver::Lookup start = VaultSecretResolver::askingOncePerName(broker);
  EXPECT_EQ(VaultSecretResolver::resolve("${vault:A}${vault:A}${vault:DENIED}", start),
            "value-of-Avalue-of-A${vault:DENIED}");
  EXPECT_EQ(VaultSecretResolver::resolve("Bearer ${vault:A} ${vault:DENIED}", start),
            "Bearer value-of-A ${vault:DENIED}");
  EXPECT_THROW(start("FLAKY"), std::runtime_error);
  EXPECT_EQ(start("FLAKY"), "value-of-FLAKY");
  EXPECT_EQ(start("FLAKY"), "value-of-FLAKY");
  // FLAKY stands here twice for three calls: the throw was not remembered, the value after it was.
  EXPECT_EQ(asked, (std::vector<std::string>{"A", "DENIED", "FLAKY", "FLAKY"}));

  const VaultSecretResolver::Lookup nextStart = VaultSecretResolver::askingOncePerName(broker);
  EXPECT_EQ(nextStart("A"), "value-of-A");
  EXPECT_EQ(asked.size(), 5u);
}

}  // namespace
}  // namespace varno
