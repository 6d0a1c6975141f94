#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "QuorlMCPStore/Records/AnyCodable.hpp"

// Typed members of a server definition in a client's JSON file. A member of any other type
// counts as absent.
namespace varno::JsonMembers {

// A member that is a string, or nullopt when it is absent or anything else.
std::optional<std::string> stringMember(const AnyCodable& object, const char* key);

// A member that is an array of strings, or nullopt when it is absent or anything else (one
// element of another type voids the whole array).
std::optional<std::vector<std::string>> stringArrayMember(const AnyCodable& object,
                                                          const char* key);

// A member that is an object of strings, or nullopt when it is absent or anything else (one
// value of another type voids the whole map).
std::optional<std::map<std::string, std::string>> stringMapMember(const AnyCodable& object,
                                                                  const char* key);

}  // namespace varno::JsonMembers
