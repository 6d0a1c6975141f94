#include "QuorlMCPStore/Text/SecretName.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace varno {
namespace {

bool isLower(char c) { return c >= 'a' && c <= 'z'; }
bool isUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::string upper(std::string_view text) {
  std::string result(text);
  std::transform(result.begin(), result.end(), result.begin(),
                 [](char c) { return isLower(c) ? static_cast<char>(c - 'a' + 'A') : c; });
  return result;
}

// The name's words in upper case: "_", "-" and "." separate them, and so does a change of case
// ("apiKey", "OpenAIToken" → OPEN, AI, TOKEN).
std::vector<std::string> words(std::string_view name) {
  std::vector<std::string> result;
  std::string current;
  const auto flush = [&] {
    if (!current.empty()) result.push_back(upper(current));
    current.clear();
  };
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (c == '_' || c == '-' || c == '.') {
      flush();
      continue;
    }
    if (!current.empty()) {
      const char previous = name[i - 1];
      const bool nextLower = i + 1 < name.size() && isLower(name[i + 1]);
      // lower→Upper starts a word; so does the last capital of a run followed by lower case.
      if (isUpper(c) &&
          (isLower(previous) || isDigit(previous) || (isUpper(previous) && nextLower))) {
        flush();
      }
    }
    current.push_back(c);
  }
  flush();
  return result;
}

constexpr std::array<std::string_view, 9> kSecretWords = {
    "KEY", "TOKEN", "SECRET", "PASSWORD", "PASSWD", "PAT", "CREDENTIAL", "CREDENTIALS", "APIKEY"};

// Last words that make the value something else than a secret, whatever came before.
constexpr std::array<std::string_view, 19> kOtherLastWords = {
    "PATH",  "PATHS", "FILE", "DIR", "DIRS", "DIRECTORY", "FOLDER", "HOME",  "NAME",    "USERNAME",
    "EMAIL", "MAIL",  "URL",  "URI", "HOST", "HOSTNAME",  "PORT",   "LEVEL", "ENDPOINT"};

bool contains(auto list, std::string_view word) {
  return std::find(list.begin(), list.end(), word) != list.end();
}

}  // namespace

bool isSecretName(std::string_view name) {
  const std::string whole = upper(name);
  if (whole == "AUTHORIZATION" || whole == "PROXY-AUTHORIZATION") return true;
  const auto parts = words(name);
  if (parts.empty()) return false;
  const std::string& last = parts.back();
  // A word ending in PATH is a search path (PYTHONPATH, MANPATH) even without a separator.
  if (contains(kOtherLastWords, last) || last.ends_with("PATH")) return false;
  return std::any_of(parts.begin(), parts.end(),
                     [](const std::string& word) { return contains(kSecretWords, word); });
}

}  // namespace varno
