#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "QuorlMCPStore/Records/AnyCodable.hpp"
#include "QuorlMCPStore/Records/RecordCoding.hpp"
#include "QuorlMCPStore/Records/RecordDecodeError.hpp"

// Arrays of the registry models in their JSON form.
namespace varno::registryCoding {

template <typename T>
AnyCodable arrayToJson(const std::vector<T>& items) {
  AnyCodable array = AnyCodable::array();
  for (const auto& item : items) array.push_back(item.toJson());
  return array;
}

// A required array member whose elements are read with T::fromJson.
template <typename T>
std::vector<T> requiredArray(const AnyCodable& object, std::string_view key,
                             std::string_view path) {
  const auto& member = coding::requiredMember(object, key, path);
  const auto arrayPath = coding::memberPath(path, key);
  if (!member.is_array()) throw RecordDecodeError(arrayPath + " must be an array");
  std::vector<T> items;
  for (std::size_t i = 0; i < member.size(); ++i) {
    items.push_back(T::fromJson(member[i], arrayPath + "[" + std::to_string(i) + "]"));
  }
  return items;
}

}  // namespace varno::registryCoding
