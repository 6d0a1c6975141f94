#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "QuorlMCP/Vault/FilledValues.hpp"
#include "QuorlMCP/Vault/ReferenceFilling.hpp"
#include "QuorlMCP/Vault/UnresolvedSecretsError.hpp"

namespace varno {
namespace {

// A filling over fixed variables and secrets that records every vault question.
class ReferenceFillingTest : public ::testing::Test {
 protected:
  std::vector<std::string> fill(const std::vector<std::string>& texts, bool asksVault = true) {
    ReferenceFilling::Lookup vault;
    if (asksVault) {
      vault = [this](const std::string& name) -> std::optional<std::string> {
        asked_.push_back(name);
        const auto found = secrets_.find(name);
        if (found == secrets_.end()) return std::nullopt;
        return found->second;
      };
    }
    return ReferenceFilling::fill("srv", false, texts, vault, *hidden_,
                                  [this](const std::string& name) -> std::optional<std::string> {
                                    const auto found = variables_.find(name);
                                    if (found == variables_.end()) return std::nullopt;
                                    return found->second;
                                  });
  }

  std::map<std::string, std::string> variables_ = {
      {"PORT", "8931"},
      {"EMPTY", ""},
      {"SNEAKY", "${vault:GITHUB_TOKEN}"},
      {"NESTED", "${env:PORT}"},
      {"HOME", "/home/you"},
      {"LC_ALL", "C.UTF-8"},
      {"API_KEY", "k3y-from-the-shell"},
  };
  std::map<std::string, std::string> secrets_ = {
      {"TOKEN", "s3cret"},
      {"GITHUB_TOKEN", "ghp_real"},
      {"LOOKS_LIKE_ENV", "${env:PORT}"},
      {"BLANK", ""},
  };
  std::vector<std::string> asked_;
  std::unique_ptr<FilledValues> hidden_ = std::make_unique<FilledValues>();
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
  EXPECT_EQ(hidden_->shown("s3cret|${env:PORT}|${vault:GITHUB_TOKEN}|fallback|/home/you|C.UTF-8"),
            "[REDACTED]|[REDACTED]|[REDACTED]|fallback|/home/you|C.UTF-8");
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
  // What was given before the filling failed is hidden all the same.
  EXPECT_EQ(hidden_->shown("said s3cret"), "said [REDACTED]");
}

// Filling the variables alone (the vault not asked at all, its references as written) hides
// what they gave as a filling that asks the vault does: no way of filling leaves a value out.
TEST_F(ReferenceFillingTest, WhatTheVariablesGiveIsHiddenWhetherOrNotTheVaultIsAsked) {
  for (const bool asksVault : {false, true}) {
    SCOPED_TRACE(asksVault ? "asks the vault" : "asks nothing");
    hidden_ = std::make_unique<FilledValues>();
    asked_.clear();
    const std::vector<std::string> filled =
        fill({"--key=${env:API_KEY}", "${vault:TOKEN} ${env:API_KEY}"}, asksVault);
    EXPECT_EQ(filled, std::vector<std::string>(
                          {"--key=k3y-from-the-shell", (asksVault ? "s3cret" : "${vault:TOKEN}") +
                                                           std::string(" k3y-from-the-shell")}));
    EXPECT_EQ(asked_.size(), asksVault ? 1u : 0u);
    EXPECT_EQ(hidden_->shown("bad key k3y-from-the-shell"), "bad key [REDACTED]");
    // A reference kept as written is no value of anyone's.
    EXPECT_EQ(hidden_->shown("s3cret ${vault:TOKEN}"),
              asksVault ? "[REDACTED] ${vault:TOKEN}" : "s3cret ${vault:TOKEN}");
  }
}

TEST(ReferenceFillingHoldsTest, TellsTextsWithReferencesFromPlainOnes) {
  EXPECT_TRUE(ReferenceFilling::holdsReference("http://h:${env:PORT}/mcp"));
  EXPECT_TRUE(ReferenceFilling::holdsReference("https://${vault:HOST}/"));
  EXPECT_FALSE(ReferenceFilling::holdsReference("https://h/mcp?q=${env:"));
  EXPECT_FALSE(ReferenceFilling::holdsReference("https://h/${NAME}"));
}

}  // namespace
}  // namespace varno
