#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "QuorlMCPStore/Records/AnyCodable.hpp"

namespace varno {

// In which of five states a server's tool discovery stands. A value type around the case, so
// that the classification rule and its input live under the state's own name.
class DiscoveryState {
 public:
  // Declaration order is the order of allCases().
  enum Case : std::uint8_t { available, needsActivation, needsAuth, failed, emptyByDesign };

  // The facts about a server that the classification turns into a state.
  struct Signals {
    std::int64_t toolCount = 0;
    std::optional<std::string> harvestError;  // message of the last failed harvest/connection
    bool attempted = false;
    bool hasUnresolvedSecret = false;
    // That failure was the server's refusal of a credential (a 401 or 403 answer, a challenge
    // to authenticate), as the transport saw it: the error's words decide nothing.
    bool credentialRefused = false;

    bool operator==(const Signals&) const = default;
  };

  constexpr DiscoveryState(Case value) : case_(value) {}  // NOLINT: implicit by design
  constexpr operator Case() const { return case_; }       // NOLINT: allows switch

  // First match wins: tools known; missing secret; an error (a refused credential, or other);
  // attempted but empty; never tried.
  static DiscoveryState classify(const Signals& signals);

  // Whether a text reads as a credential failure: it holds, in any letter case, one of "401",
  // "403", "unauthorized", "forbidden", "authentication", "invalid token", "missing token", "api
  // key" or "apikey". Only for what a server said itself when it has no status to go by (a
  // local server's refusal), never for a text that also holds what Varno adds (a url, a port, a
  // path, a program's name).
  static bool isAuthError(std::string_view text);

  static const std::array<DiscoveryState, 5>& allCases();
  // nullopt for any text other than the five raw values (letter case respected).
  static std::optional<DiscoveryState> fromRawValue(std::string_view text);

  std::string_view rawValue() const;  // "AVAILABLE", "NEEDS_ACTIVATION", …
  std::string_view label() const;     // "Available", "Not activated", …

  AnyCodable toJson() const;
  // Throws RecordDecodeError for a non-string or an unknown text.
  static DiscoveryState fromJson(const AnyCodable& json);

 private:
  Case case_;
};

}  // namespace varno

template <>
struct std::hash<varno::DiscoveryState> {
  std::size_t operator()(varno::DiscoveryState state) const noexcept {
    return std::hash<int>()(static_cast<int>(static_cast<varno::DiscoveryState::Case>(state)));
  }
};
