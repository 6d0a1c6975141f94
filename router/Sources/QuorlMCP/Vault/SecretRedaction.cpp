#include "QuorlMCP/Vault/SecretRedaction.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "QuorlMCPStore/Process/McpLog.hpp"

namespace varno {
namespace {

using Span = std::pair<std::size_t, std::size_t>;  // [begin, end) of one occurrence

// Every occurrence of every secret that begins before `before`, by where it begins, the longest
// first among those beginning at one place (so the merge starts from the widest).
std::vector<Span> occurrences(std::string_view text, const std::set<std::string>& secrets,
                              std::size_t before) {
  std::vector<Span> spans;
  for (const std::string& secret : secrets) {
    if (secret.empty()) continue;
    for (std::size_t at = text.find(secret); at != std::string_view::npos && at < before;
         at = text.find(secret, at + 1)) {
      spans.emplace_back(at, at + secret.size());
    }
  }
  std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) {
    return a.first != b.first ? a.first < b.first : a.second > b.second;
  });
  return spans;
}

// The text up to `end` with every occurrence hidden; stops early once it is longer than
// `limit`. Every occurrence that overlaps the text before `end` must begin before it.
std::string hiddenUpTo(std::string_view text, const std::set<std::string>& secrets, std::size_t end,
                       std::size_t limit) {
  const std::vector<Span> spans = occurrences(text, secrets, end);
  std::string out;
  std::size_t written = 0;
  std::size_t i = 0;
  while (i < spans.size() && out.size() <= limit) {
    const std::size_t begin = spans[i].first;
    std::size_t last = spans[i].second;
    // Merge every occurrence that overlaps the current one (touching is not overlapping).
    for (++i; i < spans.size() && spans[i].first < last; ++i)
      last = std::max(last, spans[i].second);
    out.append(text.substr(written, begin - written));
    out.append(kRedactedMarker);
    written = last;
  }
  if (out.size() <= limit && written < end) out.append(text.substr(written, end - written));
  return out;
}

bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

std::string percentEncoded(std::string_view value, bool lowerCase, bool spaceAsPlus) {
  const char* digits = lowerCase ? "0123456789abcdef" : "0123456789ABCDEF";
  std::string out;
  for (const char byte : value) {
    const auto c = static_cast<unsigned char>(byte);
    if (unreserved(c)) {
      out += byte;
    } else if (c == ' ' && spaceAsPlus) {
      out += '+';
    } else {
      out += '%';
      out += digits[c >> 4];
      out += digits[c & 0x0F];
    }
  }
  return out;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percentDecoded(std::string_view value, bool plusAsSpace) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '%' && i + 2 < value.size() && hexValue(value[i + 1]) >= 0 &&
        hexValue(value[i + 2]) >= 0) {
      out += static_cast<char>(hexValue(value[i + 1]) * 16 + hexValue(value[i + 2]));
      i += 2;
    } else if (value[i] == '+' && plusAsSpace) {
      out += ' ';
    } else {
      out += value[i];
    }
  }
  return out;
}

std::size_t characterCount(std::string_view text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char byte) {
    return (static_cast<unsigned char>(byte) & 0xC0) != 0x80;
  }));
}

}  // namespace

std::string redactSecrets(std::string_view text, const std::set<std::string>& secrets) {
  return hiddenUpTo(text, secrets, text.size(), std::string::npos);
}

std::set<std::string> hiddenForms(std::string_view value) {
  if (characterCount(value) < kShortestHiddenValue) return {};
  std::set<std::string> forms{std::string(value),
                              percentEncoded(value, false, false),
                              percentEncoded(value, true, false),
                              percentEncoded(value, false, true),
                              percentDecoded(value, false),
                              percentDecoded(value, true)};
  forms.erase(std::string());
  return forms;
}

std::string redactedExcerpt(std::string_view text, const std::set<std::string>& forms,
                            std::size_t limit) {
  std::size_t longest = 0;
  for (const std::string& form : forms) longest = std::max(longest, form.size());
  if (longest == 0) return logExcerpt(text, limit);
  // Searched a window at a time, widened until the hidden text outgrows the cut: a form longer
  // than its marker makes the hidden text shorter than what it was taken from.
  std::size_t window = std::min(text.size(), limit + longest);
  for (;;) {
    const bool whole = window == text.size();
    // Every occurrence beginning before `end` lies wholly in the window.
    const std::size_t end = whole ? window : window - longest + 1;
    std::string hidden = hiddenUpTo(text.substr(0, window), forms, end, limit);
    if (hidden.size() > limit) return logExcerpt(hidden, limit, text.size());
    if (whole) return hidden;
    window = std::min(text.size(), window * 2);
  }
}

}  // namespace varno
