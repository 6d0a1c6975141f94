#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "QuorlMCPStore/Records/AnyCodable.hpp"

namespace varno {

// How the meta-tools read their arguments: `arguments` counts only when it is a JSON object
// (anything else is an object without members); a text argument only when it is a JSON string
// (the empty string counts as given); a limit only when it is a JSON integer.
inline constexpr std::int64_t kDefaultLimit = 5;

// The request's `arguments` member when it is an object, else an empty object (one shared,
// never changed, so the reference outlives `params` only in that case: keep `params` alive).
const AnyCodable& argumentsObject(const AnyCodable& params);

std::optional<std::string> stringArgument(const AnyCodable& arguments, std::string_view name);

// The `limit` member when it is an integer (passed on unchanged), else kDefaultLimit.
std::int64_t limitArgument(const AnyCodable& arguments);

}  // namespace varno
