#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "QuorlMCPStore/Records/AnyCodable.hpp"

namespace varno {

// The `arguments` object of a tool call, or absent when the call gave none or gave something
// that is not an object. Every reader answers "absent" for a missing key, a value of the wrong
// JSON type, or absent arguments.
using ToolArguments = std::optional<AnyCodable>;

// The value when it is a JSON string; numbers and Booleans are not turned into text.
std::optional<std::string> str(const ToolArguments& args, std::string_view key);

// A JSON Boolean, or a JSON string read by the common text-to-Boolean rule (see boolFromText).
// Numbers count as absent, so `1` is not "true".
std::optional<bool> boolArg(const ToolArguments& args, std::string_view key);

// A JSON object as a map of texts: strings unchanged, numbers and Booleans as their plain text
// ("8080", "true"). Members holding null, an array or an object are left out, since they have
// no text an environment variable or header could carry. An object with no usable member counts
// as absent.
std::optional<std::map<std::string, std::string>> strDict(const ToolArguments& args,
                                                          std::string_view key);

// True when, after leading white space, an optional sign and leading zeros, the text begins
// with "Y", "y", "T", "t" or a digit 1 to 9; false for every other text.
bool boolFromText(std::string_view text);

}  // namespace varno
