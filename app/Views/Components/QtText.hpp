#pragma once

#include <QString>
#include <string_view>

namespace varno {

// A model's UTF-8 text as the toolkit's string.
inline QString qText(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace varno
