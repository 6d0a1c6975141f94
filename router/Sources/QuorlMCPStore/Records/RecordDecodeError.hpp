#pragma once

#include <stdexcept>

namespace varno {

// A JSON document does not have the shape of the record it should hold: a required member is
// missing or null, a member has the wrong JSON type, or an enumeration holds an unknown text.
// what() names the member path and the problem. One bad member fails the whole document.
class RecordDecodeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace varno
