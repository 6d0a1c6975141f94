#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "QuorlMCPStore/Records/AnyCodable.hpp"

namespace varno {

// The host's proof for the feedback service. Opaque to the client: it is forwarded unchanged in
// the ticket body and in the uploads' "X-Token" header, never read or checked.
struct FeedbackToken {
  std::int64_t v = 0;
  std::string alg;
  std::string payload;
  std::string sig;

  bool operator==(const FeedbackToken&) const = default;

  // {"v":…,"alg":…,"payload":…,"sig":…}, keys in that order.
  nlohmann::ordered_json json() const;
  // The compact JSON text of json(), escaped as every JSON the application writes.
  std::string jsonText() const;
  // All four keys with their types ("v" an integer, the rest strings); nothing otherwise.
  static std::optional<FeedbackToken> fromJson(const AnyCodable& json);
  static std::optional<FeedbackToken> fromJsonText(std::string_view text);
};

}  // namespace varno
