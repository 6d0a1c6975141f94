#pragma once

#include <concepts>
#include <functional>
#include <string>

namespace varno {

// What every item of the Discover screens offers: a stable text identity in its `id` field, and
// equality and hashing, so registry servers, skill listings and skill groups go through the same
// item views.
template <typename T>
concept DiscoverItem = std::equality_comparable<T> && requires(const T& item) {
  { item.id } -> std::convertible_to<const std::string&>;
  { std::hash<T>()(item) } -> std::convertible_to<std::size_t>;
};

}  // namespace varno
