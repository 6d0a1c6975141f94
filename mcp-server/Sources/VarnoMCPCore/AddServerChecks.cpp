#include "VarnoMCPCore/AddServerChecks.hpp"

#include <algorithm>
#include <array>
#include <filesystem>
#include <string_view>

#include "QuorlMCPStore/Text/EnvironmentReference.hpp"

namespace varno {
namespace {

constexpr std::string_view kVaultPrefix = "${vault:";

std::string upperAscii(std::string_view text) {
  std::string upper(text);
  std::transform(upper.begin(), upper.end(), upper.begin(), [](char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  });
  return upper;
}

// The words of a variable or header name: runs of letters and digits, also split where a
// lower-case letter meets an upper-case one ("apiKey" is "api", "Key").
std::vector<std::string> nameWords(std::string_view name) {
  std::vector<std::string> words;
  std::string word;
  const auto isLower = [](char c) { return c >= 'a' && c <= 'z'; };
  const auto isUpper = [](char c) { return c >= 'A' && c <= 'Z'; };
  const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  for (const char c : name) {
    if (!isLower(c) && !isUpper(c) && !isDigit(c)) {
      if (!word.empty()) words.push_back(upperAscii(word));
      word.clear();
      continue;
    }
    if (isUpper(c) && !word.empty() && isLower(word.back())) {
      words.push_back(upperAscii(word));
      word.clear();
    }
    word += c;
  }
  if (!word.empty()) words.push_back(upperAscii(word));
  return words;
}

bool secretName(std::string_view name, bool isHeader) {
  static constexpr std::array<std::string_view, 9> secretWords = {
      "KEY", "TOKEN", "SECRET", "PASSWORD", "PASSWD", "PAT", "CREDENTIAL", "CREDENTIALS", "APIKEY"};
  if (isHeader) {
    const std::string upper = upperAscii(name);
    if (upper == "AUTHORIZATION" || upper == "PROXY-AUTHORIZATION") return true;
  }
  const std::vector<std::string> words = nameWords(name);
  return std::any_of(words.begin(), words.end(), [](const std::string& word) {
    return std::find(secretWords.begin(), secretWords.end(), word) != secretWords.end();
  });
}

std::optional<std::string> firstReference(
    const std::optional<std::map<std::string, std::string>>& values) {
  if (!values) return std::nullopt;
  for (const auto& [key, value] : *values) {
    const std::size_t start = value.find(EnvironmentReference::prefix);
    if (start == std::string::npos) continue;
    const std::size_t nameStart = start + EnvironmentReference::prefix.size();
    const std::size_t end = value.find('}', nameStart);
    return value.substr(nameStart, end == std::string::npos ? std::string::npos : end - nameStart);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> environmentVariableRead(const ServerEntry& entry) {
  if (std::optional<std::string> name = firstReference(entry.env)) return name;
  return firstReference(entry.headers);
}

std::vector<std::string> plainSecretNames(const ServerEntry& entry) {
  std::vector<std::string> names;
  const auto collect = [&](const std::optional<std::map<std::string, std::string>>& values,
                           bool isHeader) {
    if (!values) return;
    for (const auto& [key, value] : *values) {
      if (value.empty() || value.find(kVaultPrefix) != std::string::npos) continue;
      if (secretName(key, isHeader)) names.push_back(key);
    }
  };
  collect(entry.env, false);
  collect(entry.headers, true);
  return names;
}

bool isVarnoManagementEntry(const std::string& name, const ServerEntry& entry) {
  if (name == "varno-management") return true;
  if (!entry.command) return false;
  const std::string program = std::filesystem::path(*entry.command).filename().string();
  return program == "varno-management-mcp" || program == "varno-developer-mcp";
}

}  // namespace varno
