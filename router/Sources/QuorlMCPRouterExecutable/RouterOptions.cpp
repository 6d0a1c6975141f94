/*
 * Builds the router's options from its command line and environment. fromProcess hands both to
 * parse(), which reaches the environment only through the function it is given. Values that are
 * not whole numbers are passed over without an error, so the earlier value or the default stays.
 */
#include "QuorlMCPRouterExecutable/RouterOptions.hpp"

#include <charconv>
#include <cstdlib>

#include "QuorlMCPStore/Text/UnicodeText.hpp"

namespace varno {

std::optional<std::int64_t> parseSignedInteger(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  // Digits only from here on: the one sign is already gone, so "+-5", " 5" and "5ms" are all
  // refused.
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  // Parsed with its sign so the most negative value still fits.
  std::string digits = negative ? "-" : "";
  digits.append(text);
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // A number outside 64 bits, such as 9223372036854775808, gives nothing rather than a clipped
  // value.
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

RouterOptions RouterOptions::parse(const std::vector<std::string>& arguments,
                                   const Environment& environment) {
  static constexpr std::string_view kNamespace = "--namespace";
  static constexpr std::string_view kIdle = "--idle";

  RouterOptions options;
  bool namespaceGiven = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string_view argument = arguments[i];
    const bool hasNext = i + 1 < arguments.size();
    // The next argument is taken as the value whatever it looks like: "--namespace --idle" names
    // the namespace "--idle". As the last argument, the flag has no value and is ignored.
    if (argument == kNamespace && hasNext) {
      options.namespaceName = arguments[++i];
      namespaceGiven = true;
    } else if (argument.starts_with(std::string(kNamespace) + "=")) {
      // Skips the flag and its "=", so "--namespace=team" gives "team". An empty value still
      // counts as given and keeps AGENT_NAMESPACE from being read.
      options.namespaceName = std::string(argument.substr(kNamespace.size() + 1));
      namespaceGiven = true;
    } else if (argument == kIdle && hasNext) {
      if (auto value = parseSignedInteger(arguments[++i])) options.idleMs = *value;
    } else if (argument.starts_with(std::string(kIdle) + "=")) {
      if (auto value = parseSignedInteger(argument.substr(kIdle.size() + 1))) {
        options.idleMs = *value;
      }
    }
  }

  if (!namespaceGiven) {
    if (auto text = environment("AGENT_NAMESPACE")) {
      const std::string_view trimmed = trimSpacesAndTabs(*text);
      // A blank variable counts as unset and leaves the default.
      if (!trimmed.empty()) options.namespaceName = std::string(trimmed);
    }
  }
  // Read after the arguments, so a number here replaces the one from --idle; the namespace works
  // the other way round.
  if (auto text = environment("AGENT_IDLE_MS")) {
    if (auto value = parseSignedInteger(*text)) options.idleMs = *value;
  }
  if (auto text = environment("VARNO_TOOL_LISTING_LIMIT_MS")) {
    // Negative limits are refused here, while an idle time may be negative.
    if (auto value = parseSignedInteger(*text); value && *value >= 0) {
      options.toolListingLimit = std::chrono::milliseconds(*value);
    }
  }
  return options;
}

RouterOptions RouterOptions::fromProcess(int argc, char** argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  return parse(arguments, [](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    // An unset variable gives nothing, while one set to the empty string gives an empty text;
    // parse() decides what that means.
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  });
}

}  // namespace varno
