#pragma once

#include <cstddef>
#include <string>

#include "Managers/Support/CountedNoun.hpp"

namespace varno {

// "1 rule", "0 rules", "3 rules": the count the rules screens and sheets write.
inline std::string ruleCountText(std::size_t count) { return countedNoun(count, "rule"); }

}  // namespace varno
