/*
 * Picks chosen string members out of a JSON text by listening to nlohmann's SAX parser. The
 * parser's events drive a handler that tracks the nesting depth and the slot of the wanted key
 * just read; the value event that follows fills or clears that slot. Once the whole text has
 * parsed, the slots are handed over if the root was an object.
 */
#include "QuorlMCPStore/JsonTopLevelStrings.hpp"

#include <cstddef>

#include "QuorlMCPStore/AnyCodable.hpp"
#include "QuorlMCPStore/JsonNestingDepth.hpp"

namespace varno {
namespace {

// Follows the parser's events and keeps only the string values of the wanted members of the
// outermost object; everything else is checked by the parser and dropped.
class TopLevelStringsHandler {
 public:
  // Keeps a reference to `keys`, which must outlive the handler. Every slot starts as nullopt, the
  // answer for a member that never appears.
  explicit TopLevelStringsHandler(const std::vector<std::string_view>& keys)
      : keys_(keys), values_(keys.size()) {}

  bool rootIsObject() const { return rootIsObject_; }
  std::vector<std::optional<std::string>> take() { return std::move(values_); }

  bool null() { return scalar(); }
  bool boolean(bool) { return scalar(); }
  bool number_integer(AnyCodable::number_integer_t) { return scalar(); }
  bool number_unsigned(AnyCodable::number_unsigned_t) { return scalar(); }
  bool number_float(AnyCodable::number_float_t, const AnyCodable::string_t&) { return scalar(); }
  bool binary(AnyCodable::binary_t&) { return scalar(); }

  bool string(AnyCodable::string_t& value) {
    if (depth_ == 1 && pending_) values_[*pending_] = std::move(value);
    pending_.reset();
    return true;
  }

  bool start_object(std::size_t) { return open(true); }
  bool start_array(std::size_t) { return open(false); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(AnyCodable::string_t& name) {
    if (depth_ != 1) return true;
    pending_.reset();
    for (std::size_t index = 0; index < keys_.size(); ++index) {
      if (keys_[index] == name) pending_ = index;
    }
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) {
    throw JsonParseError(error.what());
  }

 private:
  // A wanted member whose value is not a string has no string value.
  bool scalar() {
    // Clears what an earlier member of the same name left: {"a":"x","a":1} gives nullopt for "a".
    if (depth_ == 1 && pending_) values_[*pending_].reset();
    pending_.reset();
    return true;
  }

  bool open(bool object) {
    if (depth_ == 0) rootIsObject_ = object;
    // Must run before the depth grows: a container is itself the value of the pending key, so
    // {"a":"x","a":{}} has to clear "a" while the depth is still 1.
    scalar();
    ++depth_;
    return true;
  }

  bool close() {
    --depth_;
    return true;
  }

  const std::vector<std::string_view>& keys_;
  std::vector<std::optional<std::string>> values_;
  std::optional<std::size_t> pending_;
  // 1 among the root's own members. A root array also has depth 1, but no key event comes there,
  // so pending_ stays empty.
  std::size_t depth_ = 0;
  bool rootIsObject_ = false;
};

}  // namespace

std::optional<std::vector<std::optional<std::string>>> jsonTopLevelStrings(
    std::string_view text, const std::vector<std::string_view>& keys) {
  checkJsonNestingDepth(text);
  TopLevelStringsHandler handler(keys);
  try {
    AnyCodable::sax_parse(text.begin(), text.end(), &handler);
  } catch (const nlohmann::json::exception& error) {
    throw JsonParseError(error.what());
  }
  // A root that is a plain value never reaches open(), so the flag is still false for it.
  if (!handler.rootIsObject()) return std::nullopt;
  return handler.take();
}

}  // namespace varno
