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

std::string sortKey(const icu::Collator& collator, const icu::UnicodeString& text) {
  std::string key(64, '\0');
  auto length = collator.getSortKey(text, reinterpret_cast<uint8_t*>(key.data()),
                                    static_cast<std::int32_t>(key.size()));
  if (length > static_cast<std::int32_t>(key.size())) {
    key.resize(static_cast<std::size_t>(length));
    length = collator.getSortKey(text, reinterpret_cast<uint8_t*>(key.data()), length);
  }
  key.resize(static_cast<std::size_t>(std::max(length, 0)));
  return key;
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
  std::vector<std::string> keys;
  keys.reserve(names.size());
  if (const auto collator = collatorFor(locale)) {
    for (const std::string_view name : names) keys.push_back(sortKey(*collator, toUnicode(name)));
  } else {
    for (const std::string_view name : names) keys.emplace_back(name);
  }
  std::vector<std::uint32_t> order(names.size());
  std::iota(order.begin(), order.end(), 0u);
  std::sort(order.begin(), order.end(),
            [&keys](std::uint32_t a, std::uint32_t b) { return keys[a] < keys[b]; });
  std::vector<std::uint32_t> ranks(names.size());
  std::uint32_t rank = 0;
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (i > 0 && keys[order[i]] != keys[order[i - 1]]) rank = static_cast<std::uint32_t>(i);
    ranks[order[i]] = rank;
  }
  return ranks;
}

}  // namespace varno
