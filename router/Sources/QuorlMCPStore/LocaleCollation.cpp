#include "QuorlMCPStore/LocaleCollation.hpp"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <numeric>

namespace varno {
namespace {

icu::UnicodeString toUnicode(std::string_view text) {
  return icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
}

// Opening a collator costs far more than a search, so each locale's collator is opened once per
// process. Callers get their own clone: a clone shares the immutable tables and may be used
// without any coordination with other threads.
std::unique_ptr<icu::Collator> collatorFor(const std::string& locale) {
  static std::mutex mutex;
  static std::map<std::string, std::unique_ptr<icu::Collator>> opened;
  {
    std::lock_guard lock(mutex);
    const auto found = opened.find(locale);
    if (found != opened.end()) {
      return found->second ? std::unique_ptr<icu::Collator>(found->second->clone()) : nullptr;
    }
  }
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::Collator> collator(
      icu::Collator::createInstance(icu::Locale(locale.c_str()), status));
  if (U_FAILURE(status)) collator.reset();
  std::lock_guard lock(mutex);
  const auto& kept = opened.try_emplace(locale, std::move(collator)).first->second;
  return kept ? std::unique_ptr<icu::Collator>(kept->clone()) : nullptr;
}

// Appends the sort key of `text` to `keys`; sort keys compare as unsigned bytes.
void appendSortKey(const icu::Collator& collator, const icu::UnicodeString& text,
                   std::string& keys) {
  const std::size_t start = keys.size();
  keys.resize(start + 64);
  auto length = collator.getSortKey(text, reinterpret_cast<uint8_t*>(keys.data() + start), 64);
  if (length > 64) {
    keys.resize(start + static_cast<std::size_t>(length));
    length = collator.getSortKey(text, reinterpret_cast<uint8_t*>(keys.data() + start), length);
  }
  keys.resize(start + static_cast<std::size_t>(std::max(length, 0)));
}

}  // namespace

std::string userCollationLocale() {
  std::string value;
  for (const char* variable : {"LC_ALL", "LC_COLLATE", "LANG"}) {
    const char* set = std::getenv(variable);
    if (set != nullptr && *set != '\0') {
      value = set;
      break;
    }
  }
  value = value.substr(0, value.find_first_of(".@"));
  if (value == "C" || value == "POSIX") value.clear();
  return value;
}

std::vector<std::uint32_t> collationRanks(const std::vector<std::string_view>& names,
                                          const std::string& locale) {
  // All keys in one buffer: one allocation instead of one per name.
  std::string buffer;
  std::vector<std::pair<std::size_t, std::size_t>> spans;  // offset and length in buffer
  spans.reserve(names.size());
  const auto collator = collatorFor(locale);
  for (const std::string_view name : names) {
    const std::size_t start = buffer.size();
    if (collator) {
      appendSortKey(*collator, toUnicode(name), buffer);
    } else {
      buffer.append(name);
    }
    spans.emplace_back(start, buffer.size() - start);
  }
  const auto key = [&](std::uint32_t index) {
    return std::string_view(buffer).substr(spans[index].first, spans[index].second);
  };
  std::vector<std::uint32_t> order(names.size());
  std::iota(order.begin(), order.end(), 0u);
  std::sort(order.begin(), order.end(),
            [&key](std::uint32_t a, std::uint32_t b) { return key(a) < key(b); });
  std::vector<std::uint32_t> ranks(names.size());
  std::uint32_t rank = 0;
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (i > 0 && key(order[i]) != key(order[i - 1])) rank = static_cast<std::uint32_t>(i);
    ranks[order[i]] = rank;
  }
  return ranks;
}

}  // namespace varno
