#pragma once

#include <string>
#include <string_view>

namespace varno {

// A configuration value of a portable server: a literal text, or a reference to a vault secret
// by name. Written as one string; a reference is "${vault:NAME}".
struct ConfigValue {
  enum class Kind { literal, secretRef };

  Kind kind = Kind::literal;
  // The literal's text, or the secret's name.
  std::string text;

  static ConfigValue literal(std::string text) { return {Kind::literal, std::move(text)}; }
  static ConfigValue secretRef(std::string name) { return {Kind::secretRef, std::move(name)}; }

  // A text that starts with "${vault:" and ends with "}" with at least one character between is
  // a reference to that name (a "}" inside included); every other text is a literal, unchanged.
  // Nothing is trimmed and case matters.
  static ConfigValue parse(std::string_view text);
  // The one-string form: the literal's text, or "${vault:NAME}".
  std::string rendered() const;

  bool operator==(const ConfigValue&) const = default;
};

}  // namespace varno
