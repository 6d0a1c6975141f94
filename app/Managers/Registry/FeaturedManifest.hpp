#pragma once

#include <optional>
#include <string>
#include <vector>

#include "QuorlMCPStore/Records/AnyCodable.hpp"

namespace varno {

// The featured-servers manifest: a heading and the registry names to feature, in order.
struct FeaturedManifest {
  std::optional<std::string> title;
  std::vector<std::string> servers;  // required

  bool operator==(const FeaturedManifest&) const = default;

  AnyCodable toJson() const;
  // Throws RecordDecodeError.
  static FeaturedManifest fromJson(const AnyCodable& json);
};

}  // namespace varno
