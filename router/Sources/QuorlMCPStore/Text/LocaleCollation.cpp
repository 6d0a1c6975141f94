#include "QuorlMCPStore/Text/LocaleCollation.hpp"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <numeric>

#include "QuorlMCPStore/Text/IcuLibrary.hpp"

namespace varno {
namespace {

struct CollatorCloser {
  void operator()(UCollator* collator) const { icuFunctions()->collatorClose(collator); }
};
using Collator = std::unique_ptr<UCollator, CollatorCloser>;

// Opening a collator costs far more than a search, so each locale's collator is opened once per
// process. Callers get their own clone: a clone shares the immutable tables and may be used
// without any coordination with other threads. Null without ICU or a collator for the locale.
Collator collatorFor(const std::string& locale) {
  const IcuFunctions* icu = icuFunctions();
  if (icu == nullptr) return nullptr;
  const auto clone = [icu](const Collator& kept) {
    UErrorCode status = U_ZERO_ERROR;
    Collator copy(kept ? icu->collatorClone(kept.get(), &status) : nullptr);
    return U_SUCCESS(status) ? std::move(copy) : nullptr;
  };
  static std::mutex mutex;
  static std::map<std::string, Collator> opened;
  {
    std::lock_guard lock(mutex);
    const auto found = opened.find(locale);
    if (found != opened.end()) return clone(found->second);
  }
  UErrorCode status = U_ZERO_ERROR;
  Collator collator(icu->collatorOpen(locale.c_str(), &status));
  if (U_FAILURE(status)) collator.reset();
  std::lock_guard lock(mutex);
  return clone(opened.try_emplace(locale, std::move(collator)).first->second);
}

// Appends the sort key of UTF-8 `text` to `keys`; sort keys compare as unsigned bytes. `wide`
// is scratch space for the text in UTF-16, kept across calls. Ill-formed sequences count as
// U+FFFD, as when ICU reads UTF-8 into its own strings.
void appendSortKey(const UCollator& collator, std::string_view text, std::u16string& wide,
                   std::string& keys) {
  const IcuFunctions& icu = *icuFunctions();
  wide.resize(std::max<std::size_t>(text.size(), 1));
  int32_t wideLength = 0;
  UErrorCode status = U_ZERO_ERROR;
  icu.strFromUTF8WithSub(wide.data(), static_cast<int32_t>(wide.size()), &wideLength, text.data(),
                         static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &status);
  if (U_FAILURE(status)) wideLength = 0;
  const std::size_t start = keys.size();
  keys.resize(start + 64);
  auto length = icu.collatorSortKey(&collator, wide.data(), wideLength,
                                    reinterpret_cast<uint8_t*>(keys.data() + start), 64);
  if (length > 64) {
    keys.resize(start + static_cast<std::size_t>(length));
    length = icu.collatorSortKey(&collator, wide.data(), wideLength,
                                 reinterpret_cast<uint8_t*>(keys.data() + start), length);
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
                                          const std::string& locale, CollationStrength strength) {
  // All keys in one buffer: one allocation instead of one per name.
  std::string buffer;
  std::vector<std::pair<std::size_t, std::size_t>> spans;  // offset and length in buffer
  spans.reserve(names.size());
  const auto collator = collatorFor(locale);
  if (collator && strength != CollationStrength::tertiary) {
    // The collator is this call's own clone, so its strength can be set freely.
    icuFunctions()->collatorSetStrength(
        collator.get(), strength == CollationStrength::primary ? UCOL_PRIMARY : UCOL_SECONDARY);
  }
  std::u16string wide;
  for (const std::string_view name : names) {
    const std::size_t start = buffer.size();
    if (collator && name.size() < static_cast<std::size_t>(INT32_MAX)) {
      appendSortKey(*collator, name, wide, buffer);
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
