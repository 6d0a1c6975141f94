/*
 * Pins how a server's harvest signals are classified into a DiscoveryState, and how that state is
 * spelled, labelled and read back. classify works from the tool count, the error text and flags,
 * while isAuthError looks for credential phrases in a text. The two can disagree on the same
 * words, and the tables below fix where they do.
 */
#include <gtest/gtest.h>

#include <unordered_set>

#include "QuorlMCPStore/Records/DiscoveryState.hpp"
#include "QuorlMCPStore/Records/RecordDecodeError.hpp"

namespace varno {
namespace {

using Signals = DiscoveryState::Signals;

// A refused credential is a fact the transport reports; an error's words, which carry ports,
// names and paths, decide nothing.
TEST(DiscoveryState, ClassificationTable) {
  struct Case {
    Signals signals;
    DiscoveryState expected;
  };
  // The rows show the precedence. Three tools give available even beside a 401 and raised flags.
  // With no tools, a non-empty error gives needsAuth when the last flag is set and failed when it
  // is not, whatever the text says. A negative count such as -2 is treated like zero: with no
  // error it is needsActivation, with "boom" it is failed.
  const Case cases[] = {
      {{3, "HTTP 401", true, true, true}, DiscoveryState::available},
      {{0, std::nullopt, false, true}, DiscoveryState::needsAuth},
      {{0, "HTTP 403 from s (http://127.0.0.1:8080/mcp)", true, false, true},
       DiscoveryState::needsAuth},
      {{0, "server said 403 Forbidden", true, false}, DiscoveryState::failed},
      {{0, "Connection refused", true, false}, DiscoveryState::failed},
      {{0, "Missing API Key for this server", true, false}, DiscoveryState::failed},
      {{0, "notes closed its event stream (http://127.0.0.1:34011/sse)", true, false},
       DiscoveryState::failed},
      {{0, "", true, false}, DiscoveryState::emptyByDesign},
      {{0, "", true, false, true}, DiscoveryState::emptyByDesign},  // an empty error is none
      {{0, "", false, false}, DiscoveryState::needsActivation},
      {{0, std::nullopt, true, false}, DiscoveryState::emptyByDesign},
      {{-2, std::nullopt, false, false}, DiscoveryState::needsActivation},
      {{-2, "boom", false, false}, DiscoveryState::failed},
      {{0, "request 14015 timed out", true, false}, DiscoveryState::failed},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DiscoveryState::classify(c.signals), c.expected)
        << c.signals.toolCount << " " << c.signals.harvestError.value_or("<none>");
  }
}

// The credential phrases, for a text a server wrote itself: any letter case, as a plain
// substring.
TEST(DiscoveryState, AuthErrorWords) {
  // Because the match is a plain substring, "request 14015 timed out" counts as an auth error:
  // 14015 contains 401. The same text classifies as failed above. The word "token" alone is not
  // enough, and "api-key" with a hyphen matches neither accepted spelling.
  const std::pair<const char*, bool> cases[] = {
      {"401", true},
      {"request 14015 timed out", true},
      {"HTTP 403", true},
      {"Unauthorized", true},
      {"FORBIDDEN", true},
      {"Authentication required", true},
      {"invalid token", true},
      {"Missing Token: set NOTES_TOKEN", true},
      {"Missing API Key", true},
      {"bad apikey", true},
      {"database is locked", false},
      {"bad token abc", false},
      {"api-key missing", false},
      {"", false},
  };
  for (const auto& [text, auth] : cases) EXPECT_EQ(DiscoveryState::isAuthError(text), auth) << text;
}

TEST(DiscoveryState, RawValuesLabelsAndOrder) {
  // The lists are built in allCases order, so the comparisons below pin the order as well as the
  // texts.
  const auto& cases = DiscoveryState::allCases();
  std::vector<std::string> raw, labels;
  for (const auto state : cases) {
    raw.emplace_back(state.rawValue());
    labels.emplace_back(state.label());
    EXPECT_EQ(DiscoveryState::fromRawValue(state.rawValue()), state);
    EXPECT_EQ(DiscoveryState::fromJson(state.toJson()), state);
  }
  EXPECT_EQ(raw, (std::vector<std::string>{"AVAILABLE", "NEEDS_ACTIVATION", "NEEDS_AUTH", "FAILED",
                                           "EMPTY_BY_DESIGN"}));
  EXPECT_EQ(labels, (std::vector<std::string>{"Available", "Not activated", "Needs auth", "Failed",
                                              "Empty"}));
  EXPECT_FALSE(DiscoveryState::fromRawValue("available").has_value());
  EXPECT_EQ(DiscoveryState::fromJson(AnyCodable("NEEDS_AUTH")), DiscoveryState::needsAuth);
  EXPECT_THROW(DiscoveryState::fromJson(AnyCodable("needs_auth")), RecordDecodeError);
  EXPECT_THROW(DiscoveryState::fromJson(AnyCodable(1)), RecordDecodeError);

  // Five survivors out of five show that no two states compare equal as set keys.
  const std::unordered_set<DiscoveryState> set(cases.begin(), cases.end());
  EXPECT_EQ(set.size(), 5u);
}

}  // namespace
}  // namespace varno
