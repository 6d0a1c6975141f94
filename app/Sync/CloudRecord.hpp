#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace varno {

// One record of the setup's record zone: a type, a name unique in its zone, and typed fields
// (text, a whole number, or a list of texts). The store sets the modification date and the
// change tag when it saves; a record built for a push has neither.
struct CloudRecord {
  using Field = std::variant<std::string, std::int64_t, std::vector<std::string>>;
  using Date = std::chrono::system_clock::time_point;

  std::string recordType;
  std::string recordName;
  std::string zone;
  std::map<std::string, Field> fields;
  std::optional<Date> modified;
  std::optional<std::string> changeTag;

  // The field when it holds that type; nullptr when it is absent or of another type.
  const std::string* string(const std::string& key) const { return get<std::string>(key); }
  const std::int64_t* int64(const std::string& key) const { return get<std::int64_t>(key); }
  const std::vector<std::string>* strings(const std::string& key) const {
    return get<std::vector<std::string>>(key);
  }

  bool operator==(const CloudRecord&) const = default;

 private:
  template <typename T>
  const T* get(const std::string& key) const {
    const auto found = fields.find(key);
    return found == fields.end() ? nullptr : std::get_if<T>(&found->second);
  }
};

}  // namespace varno
