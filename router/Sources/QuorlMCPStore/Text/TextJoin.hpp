#pragma once

#include <iterator>
#include <string>
#include <string_view>

namespace varno {

// The texts from `first` to `last` with `separator` between each two.
template <typename Iterator>
std::string joinText(Iterator first, Iterator last, std::string_view separator) {
  std::string text;
  for (Iterator part = first; part != last; ++part) {
    if (part != first) text += separator;
    text += *part;
  }
  return text;
}

// Every text of `parts` with `separator` between each two.
template <typename Range>
std::string joinText(const Range& parts, std::string_view separator) {
  return joinText(std::begin(parts), std::end(parts), separator);
}

// Like joinText, but empty texts are left out, separators and all.
template <typename Range>
std::string joinNonEmpty(const Range& parts, std::string_view separator) {
  std::string text;
  for (const auto& part : parts) {
    if (std::string_view(part).empty()) continue;
    if (!text.empty()) text += separator;
    text += part;
  }
  return text;
}

}  // namespace varno
