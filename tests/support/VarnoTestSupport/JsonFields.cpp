/*
 * Looks up a member or an element of a JSON value so that a miss does not end the test program.
 * The miss is recorded as a test failure at the caller's own line, with the value that was there,
 * and the caller gets a shared null to go on with.
 */
#include "VarnoTestSupport/JsonFields.hpp"

#include <gtest/gtest.h>

#include <string>

namespace varno::testing {
namespace {

const AnyCodable& missing() {
  // Static, because the lookups return references: the null has to outlive the call that hands it
  // out.
  static const AnyCodable none;
  return none;
}

// The value as the failure shows it: enough to see what the program sent instead.
std::string shown(const AnyCodable& value) {
  // The replace handler substitutes bytes that are not valid UTF-8; the default one would throw
  // while the failure is being reported.
  std::string text = value.dump(-1, ' ', false, AnyCodable::error_handler_t::replace);
  constexpr std::size_t kShown = 2000;
  if (text.size() > kShown) text = text.substr(0, kShown) + "\u2026";
  return text;
}

}  // namespace

const AnyCodable& field(const AnyCodable& value, std::string_view key, std::source_location where) {
  if (value.is_object()) {
    if (const auto found = value.find(key); found != value.end()) return *found;
  }
  ADD_FAILURE_AT(where.file_name(), static_cast<int>(where.line()))
      << "no member \"" << key << "\" in " << shown(value);
  return missing();
}

const AnyCodable& element(const AnyCodable& value, std::size_t index, std::source_location where) {
  if (value.is_array() && index < value.size()) return value[index];
  ADD_FAILURE_AT(where.file_name(), static_cast<int>(where.line()))
      << "no element " << index << " in " << shown(value);
  return missing();
}

}  // namespace varno::testing
