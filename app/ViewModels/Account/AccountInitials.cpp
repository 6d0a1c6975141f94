#include "ViewModels/Account/AccountInitials.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "QuorlMCPStore/Text/GraphemeClusters.hpp"

namespace varno {

namespace {

// Full Unicode upper-casing without a language's tailoring, so the result does not depend on the
// locale the application runs in.
std::string upperCased(const std::string& text) {
  auto unicode = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  unicode.toUpper(icu::Locale::getRoot());
  std::string result;
  unicode.toUTF8String(result);
  return result;
}

}  // namespace

std::string initials(std::string_view name) {
  std::string letters;
  int words = 0;
  std::size_t position = 0;
  while (words < 2 && position < name.size()) {
    const auto start = name.find_first_not_of(' ', position);
    if (start == std::string_view::npos) break;
    auto end = name.find(' ', start);
    if (end == std::string_view::npos) end = name.size();
    letters += graphemePrefix(name.substr(start, end - start), 1);
    ++words;
    position = end;
  }
  return upperCased(letters);
}

std::string avatarText(std::string_view name) {
  auto text = initials(name);
  return text.empty() ? std::string("?") : text;
}

}  // namespace varno
