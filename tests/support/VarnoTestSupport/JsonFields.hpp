#pragma once

#include <cstddef>
#include <source_location>
#include <string_view>

#include "QuorlMCPStore/Records/AnyCodable.hpp"

namespace varno::testing {

// Reading JSON that a program or a peer sent. A const json's operator[] with a key the object
// does not hold (or an index past an array's end) is undefined: an assertion or the address
// sanitizer ends the whole test program, and a faulty program hides every test after the one
// that met it. These fail only the test that reads, naming what was there, and give a null
// that compares unequal to whatever the test expected.

// The member `key` of `value`.
const AnyCodable& field(const AnyCodable& value, std::string_view key,
                        std::source_location where = std::source_location::current());
// The element `index` of the array `value`.
const AnyCodable& element(const AnyCodable& value, std::size_t index,
                          std::source_location where = std::source_location::current());

}  // namespace varno::testing
