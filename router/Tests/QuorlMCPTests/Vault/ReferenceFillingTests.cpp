#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "QuorlMCP/Vault/ReferenceFilling.hpp"
#include "QuorlMCP/Vault/UnresolvedSecretsError.hpp"

namespace varno {
namespace {

// A filling over fixed variables and secrets that records every vault question.
class ReferenceFillingTest : public ::testing::Test {
 protected:
  std::vector<std::string> fill(const std::vector<std::string>& texts) {
    return ReferenceFilling::fill(
        "srv", false, texts,
        [this](const std::string& name) -> std::optional<std::string> {
          asked_.push_back(name);
          const auto found = secrets_.find(name);
          if (found == secrets_.end()) return std::nullopt;
          return found->second;
        },
        collected_,
        [this](const std::string& name) -> std::optional<std::string> {
          const auto found = variables_.find(name);
          if (found == variables_.end()) return std::nullopt;
          return found->second;
        });
  }

  std::map<std::string, std::string> variables_ = {
      {"PORT", "8931"},          {"EMPTY", ""},         {"SNEAKY", "${vault:GITHUB_TOKEN}"},
      {"NESTED", "${env:PORT}"}, {"HOME", "/home/you"}, {"LC_ALL", "C.UTF-8"},
  };
  std::map<std::string, std::string> secrets_ = {
      {"TOKEN", "s3cret"},
      {"GITHUB_TOKEN", "ghp_real"},
      {"LOOKS_LIKE_ENV", "${env:PORT}"},
      {"BLANK", ""},
  };
  std::vector<std::string> asked_;
  std::set<std::string> collected_;
};

TEST_F(ReferenceFillingTest, EachTextIsFilledOnceAndWhatALookupGivesIsUsedAsItIs) {
  const struct {
    std::string text;
    std::string filled;
  } cases[] = {
      {"http://127.0.0.1:${env:PORT}/mcp", "http://127.0.0.1:8931/mcp"},
      {"Bearer ${vault:TOKEN}", "Bearer s3cret"},
      {"${env:EMPTY:-fallback}|${env:UNSET:-}|${env:PORT:-unused}", "fallback||8931"},
      // A variable whose value looks like a reference is that text, never read again.
      {"${env:SNEAKY}", "${vault:GITHUB_TOKEN}"},
      {"${env:NESTED}", "${env:PORT}"},
      // The same for a secret's value.
      {"${vault:LOOKS_LIKE_ENV}", "${env:PORT}"},
      // A reference inside a vault name is no reference of its own: the name runs to the "}".
      {"plain ${env: and ${vault:", "plain ${env: and ${vault:"},
      {"${vault:BLANK}x", "x"},
      {"${env:HOME}/srv/server.py ${env:LC_ALL}", "/home/you/srv/server.py C.UTF-8"},
  };
  std::vector<std::string> texts;
  for (const auto& c : cases) texts.push_back(c.text);
  const std::vector<std::string> filled = fill(texts);
  ASSERT_EQ(filled.size(), texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(filled[i], cases[i].filled) << texts[i];
  EXPECT_EQ(asked_, std::vector<std::string>({"TOKEN", "LOOKS_LIKE_ENV", "BLANK"}));
  // What the vault and the environment gave is kept out of any output; a default is the entry's
  // own text and is not, nor is what every program has (HOME, the locale): no secret.
  EXPECT_EQ(collected_,
            std::set<std::string>({"s3cret", "${env:PORT}", "8931", "${vault:GITHUB_TOKEN}"}));
}

TEST_F(ReferenceFillingTest, AnUnsetVariableFailsBeforeTheVaultIsAsked) {
  try {
    fill({"${vault:TOKEN}", "--port=${env:UNSET}", "${env:ALSO_UNSET}"});
    ADD_FAILURE() << "filled";
  } catch (const UnresolvedSecretsError& error) {
    EXPECT_TRUE(error.namesVariables());
    EXPECT_EQ(error.names(), std::vector<std::string>({"ALSO_UNSET", "UNSET"}));
  }
  EXPECT_TRUE(asked_.empty());
}

TEST_F(ReferenceFillingTest, EverySecretIsAskedBeforeAnUnresolvedOneFailsTheFilling) {
  try {
    fill({"${vault:MISSING}", "${vault:TOKEN}", "${vault:${env:PORT}}"});
    ADD_FAILURE() << "filled";
  } catch (const UnresolvedSecretsError& error) {
    EXPECT_FALSE(error.namesVariables());
    EXPECT_EQ(error.names(), std::vector<std::string>({"${env:PORT", "MISSING"}));
  }
  EXPECT_EQ(asked_, std::vector<std::string>({"MISSING", "TOKEN", "${env:PORT"}));
}

TEST(ReferenceFillingHoldsTest, TellsTextsWithReferencesFromPlainOnes) {
  EXPECT_TRUE(ReferenceFilling::holdsReference("http://h:${env:PORT}/mcp"));
  EXPECT_TRUE(ReferenceFilling::holdsReference("https://${vault:HOST}/"));
  EXPECT_FALSE(ReferenceFilling::holdsReference("https://h/mcp?q=${env:"));
  EXPECT_FALSE(ReferenceFilling::holdsReference("https://h/${NAME}"));
}

}  // namespace
}  // namespace varno
