#pragma once

#include <string>

namespace varno {

// A client's JSON configuration file that exists, is not blank and cannot be used, as the
// onboarding scan reports it.
struct ConfigProblem {
  std::string fileName;    // last path component
  std::string path;        // plain absolute path
  std::string serversKey;  // the servers key path joined with "."
  std::string reason;      // a ConfigMerge::ParseFailure reason

  friend bool operator==(const ConfigProblem&, const ConfigProblem&) = default;
};

}  // namespace varno
