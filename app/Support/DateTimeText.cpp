/*
 * Formats a moment as UTF-8 text with an ICU format built anew for each call.
 */
#include "Support/DateTimeText.hpp"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <memory>

namespace varno {

std::string abbreviatedDateTime(std::chrono::system_clock::time_point moment,
                                const std::string& locale, const std::string& timeZone) {
  const icu::Locale where =
      locale.empty() ? icu::Locale::getDefault() : icu::Locale(locale.c_str());
  std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createDateTimeInstance(
      icu::DateFormat::kMedium, icu::DateFormat::kShort, where));
  // ICU may fail to create a format; the caller then gets an empty text.
  if (!format) return {};
  if (!timeZone.empty()) {
    // The format takes ownership of the zone. ICU answers an unknown id with a zone that behaves
    // like GMT, not with null.
    format->adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(timeZone)));
  }
  // A `UDate` counts milliseconds since 1970, so finer parts are dropped.
  const auto milliseconds =
      std::chrono::duration_cast<std::chrono::milliseconds>(moment.time_since_epoch()).count();
  icu::UnicodeString text;
  format->format(static_cast<UDate>(milliseconds), text);
  std::string result;
  text.toUTF8String(result);
  return result;
}

}  // namespace varno
