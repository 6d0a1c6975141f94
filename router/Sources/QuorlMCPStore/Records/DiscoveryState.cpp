/*
 * Turns what is known about a server's tool discovery into one of five states and converts a state
 * to and from its stored text. Reading goes from JSON through fromRawValue, which compares the
 * text with rawValue of each case, so the two directions share a single spelling table. The labels
 * are separate and are not accepted when reading.
 */
#include "QuorlMCPStore/Records/DiscoveryState.hpp"

#include <algorithm>

#include "QuorlMCPStore/Records/RecordCoding.hpp"
#include "QuorlMCPStore/Records/RecordDecodeError.hpp"

namespace varno {

DiscoveryState DiscoveryState::classify(const Signals& signals) {
  if (signals.toolCount > 0) return available;
  if (signals.hasUnresolvedSecret) return needsAuth;
  // An error with an empty message counts as no error: with attempted set it ends as
  // emptyByDesign, otherwise as needsActivation. credentialRefused matters only beside a non-empty
  // message.
  if (signals.harvestError && !signals.harvestError->empty()) {
    return signals.credentialRefused ? needsAuth : failed;
  }
  if (signals.attempted) return emptyByDesign;
  return needsActivation;
}

bool DiscoveryState::isAuthError(std::string_view text) {
  static constexpr std::array<std::string_view, 9> kPhrases{
      "401",           "403",           "unauthorized", "forbidden", "authentication",
      "invalid token", "missing token", "api key",      "apikey"};
  std::string lower(text);
  // Only ASCII letters are folded, independent of the locale; bytes of UTF-8 sequences pass
  // unchanged.
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  // A plain substring search, without word boundaries: "port 14030" matches through "403".
  return std::any_of(kPhrases.begin(), kPhrases.end(), [&lower](std::string_view phrase) {
    return lower.find(phrase) != std::string::npos;
  });
}

const std::array<DiscoveryState, 5>& DiscoveryState::allCases() {
  static const std::array<DiscoveryState, 5> cases{available, needsActivation, needsAuth, failed,
                                                   emptyByDesign};
  return cases;
}

std::optional<DiscoveryState> DiscoveryState::fromRawValue(std::string_view text) {
  for (const auto state : allCases()) {
    if (state.rawValue() == text) return state;
  }
  return std::nullopt;
}

std::string_view DiscoveryState::rawValue() const {
  switch (case_) {
    case available:
      return "AVAILABLE";
    case needsActivation:
      return "NEEDS_ACTIVATION";
    case needsAuth:
      return "NEEDS_AUTH";
    case failed:
      return "FAILED";
    case emptyByDesign:
      break;
  }
  return "EMPTY_BY_DESIGN";
}

std::string_view DiscoveryState::label() const {
  switch (case_) {
    case available:
      return "Available";
    case needsActivation:
      return "Not activated";
    case needsAuth:
      return "Needs auth";
    case failed:
      return "Failed";
    case emptyByDesign:
      break;
  }
  return "Empty";
}

AnyCodable DiscoveryState::toJson() const { return std::string(rawValue()); }

DiscoveryState DiscoveryState::fromJson(const AnyCodable& json) {
  // The empty path makes a type error read "at the document", even when the state is a member of a
  // larger record.
  const auto text = coding::decodeString(json, "");
  const auto state = fromRawValue(text);
  if (!state) {
    throw RecordDecodeError("Cannot initialize DiscoveryState from invalid value \"" + text + "\"");
  }
  return *state;
}

}  // namespace varno
