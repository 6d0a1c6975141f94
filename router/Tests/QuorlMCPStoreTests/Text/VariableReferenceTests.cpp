#include <gtest/gtest.h>

#include "QuorlMCPStore/Text/VariableReference.hpp"

namespace varno {
namespace {

TEST(VariableReferenceTest, EveryFormAClientWritesNamesItsVariable) {
  struct Case {
    const char* text;
    std::optional<std::string> name;
  };
  const Case cases[] = {
      {"${API_KEY}", "API_KEY"},
      {"${API_KEY:-none}", "API_KEY"},
      {"${env:API_KEY}", "API_KEY"},
      {"${env:API_KEY:-none}", "API_KEY"},
      {"Bearer ${TOKEN}", "TOKEN"},
      {"http://127.0.0.1:${PORT}/mcp", "PORT"},
      {"${_under_9}", "_under_9"},
      // A half-written store reference still reads the variable once completed by hand.
      {"${env:OPEN", "OPEN"},
      // The first reference counts, after text that only looks like one.
      {"${vault:KEY}-${NEXT}", "NEXT"},
      {"${9LIVES} ${A}", "A"},
      {"$${B}", "B"},
      // Not a variable of the environment.
      {"${vault:KEY}", std::nullopt},
      {"${OPEN", std::nullopt},
      {"${}", std::nullopt},
      {"${two words}", std::nullopt},
      {"$NAME", std::nullopt},
      {"{NAME}", std::nullopt},
      {"plain", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(VariableReference::firstName(row.text), row.name);
  }
  EXPECT_EQ(VariableReference::firstNameIn({"plain", "${vault:K}", "a${B}", "${env:C}"}), "B");
  EXPECT_EQ(VariableReference::firstNameIn({"plain", "${vault:K}"}), std::nullopt);
}

}  // namespace
}  // namespace varno
