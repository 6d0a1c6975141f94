/*
 * Converts configuration values to and from their one-string form; both directions share the two
 * markers, so rendering a parsed text gives it back unchanged.
 */
#include "Sync/ConfigValue.hpp"

namespace varno {
namespace {

constexpr std::string_view kPrefix = "${vault:";
constexpr std::string_view kSuffix = "}";

}  // namespace

ConfigValue ConfigValue::parse(std::string_view text) {
  // "${vault:}" has 9 characters, no more than both markers together, so it stays a literal.
  if (text.size() > kPrefix.size() + kSuffix.size() && text.starts_with(kPrefix) &&
      text.ends_with(kSuffix)) {
    return secretRef(
        std::string(text.substr(kPrefix.size(), text.size() - kPrefix.size() - kSuffix.size())));
  }
  return literal(std::string(text));
}

std::string ConfigValue::rendered() const {
  if (kind == Kind::literal) return text;
  return std::string(kPrefix) + text + std::string(kSuffix);
}

}  // namespace varno
