/*
 * Maps the exposure mode to and from the text stored in JSON. Writing goes through rawValue and
 * reading through exposureModeFromRawValue, so both must be changed together when a mode is added.
 */
#include "QuorlMCPStore/Records/ExposureMode.hpp"

#include "QuorlMCPStore/Records/RecordCoding.hpp"
#include "QuorlMCPStore/Records/RecordDecodeError.hpp"

namespace varno {

std::string_view rawValue(ExposureMode mode) {
  // Any value other than direct is written as "routed".
  return mode == ExposureMode::direct ? "direct" : "routed";
}

std::optional<ExposureMode> exposureModeFromRawValue(std::string_view text) {
  if (text == "routed") return ExposureMode::routed;
  if (text == "direct") return ExposureMode::direct;
  return std::nullopt;
}

AnyCodable toJson(ExposureMode mode) { return std::string(rawValue(mode)); }

ExposureMode exposureModeFromJson(const AnyCodable& json, std::string_view path) {
  const auto text = coding::decodeString(json, path);
  const auto mode = exposureModeFromRawValue(text);
  if (!mode) {
    // The path is quoted in the message, so the faulty entry can be found in a large document.
    throw RecordDecodeError("Cannot initialize ExposureMode from invalid value \"" + text +
                            "\" at \"" + std::string(path) + "\"");
  }
  return *mode;
}

}  // namespace varno
