/*
 * Decodes reply bytes, trims them and joins their lines, so the result holds no line feed.
 */
#include "QuorlMCP/Messages/ReplyMessageText.hpp"

#include <algorithm>

#include "QuorlMCPStore/Text/UnicodeText.hpp"

namespace varno {

std::optional<std::string> replyMessageText(std::string_view bytes) {
  const std::string decoded = decodeUtf8Lossy(bytes);
  std::string text(trimWhitespaceAndNewlines(decoded));
  if (text.empty()) return std::nullopt;
  // Carriage returns inside the text stay: "a\r\nb" becomes "a\r b".
  std::replace(text.begin(), text.end(), '\n', ' ');
  return text;
}

}  // namespace varno
