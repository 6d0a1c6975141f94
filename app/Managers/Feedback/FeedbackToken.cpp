/*
 * Converts the token between its four fields and JSON. Writing goes through one ordered object,
 * and reading from text ends in the same shape check as reading from parsed JSON.
 */
#include "Managers/Feedback/FeedbackToken.hpp"

#include "QuorlMCPStore/Json/JsonWriter.hpp"

namespace varno {

nlohmann::ordered_json FeedbackToken::json() const {
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  object["v"] = v;
  object["alg"] = alg;
  object["payload"] = payload;
  object["sig"] = sig;
  return object;
}

std::string FeedbackToken::jsonText() const { return compactJsonOrdered(json()); }

// Keys beyond the four are ignored and do not survive a round trip.
std::optional<FeedbackToken> FeedbackToken::fromJson(const AnyCodable& json) {
  if (!json.is_object()) return std::nullopt;
  const auto v = json.find("v");
  const auto alg = json.find("alg");
  const auto payload = json.find("payload");
  const auto sig = json.find("sig");
  if (v == json.end() || !v->is_number_integer()) return std::nullopt;
  for (const auto& text : {alg, payload, sig}) {
    // The test for a missing key has to come first, since an end iterator must not be
    // dereferenced.
    if (text == json.end() || !text->is_string()) return std::nullopt;
  }
  return FeedbackToken{v->get<std::int64_t>(), alg->get<std::string>(), payload->get<std::string>(),
                       sig->get<std::string>()};
}

std::optional<FeedbackToken> FeedbackToken::fromJsonText(std::string_view text) {
  try {
    return fromJson(parseJson(text));
  } catch (const std::exception&) {
    // Text that does not parse gives the same empty result as JSON of the wrong shape.
    return std::nullopt;
  }
}

}  // namespace varno
