#pragma once

#include <optional>
#include <string_view>

#include "QuorlMCPStore/Records/AnyCodable.hpp"

namespace varno {

// How a server's tools reach a client: through the router's meta-tools (the default) or
// listed to the client as ordinary tools.
enum class ExposureMode { routed, direct };

// "routed" or "direct".
std::string_view rawValue(ExposureMode mode);

// The mode of a raw text; nullopt for any other text (the match respects letter case).
std::optional<ExposureMode> exposureModeFromRawValue(std::string_view text);

AnyCodable toJson(ExposureMode mode);

// Throws RecordDecodeError for a non-string or an unknown text; `path` names the member.
ExposureMode exposureModeFromJson(const AnyCodable& json, std::string_view path = "exposure");

}  // namespace varno
