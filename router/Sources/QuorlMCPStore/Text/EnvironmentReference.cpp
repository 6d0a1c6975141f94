#include "QuorlMCPStore/Text/EnvironmentReference.hpp"

#include <cstdlib>

namespace varno::EnvironmentReference {

std::string reference(std::string_view name) {
  std::string text(prefix);
  text += name;
  text += '}';
  return text;
}

std::optional<std::string> whole(std::string_view text) {
  if (!text.starts_with(prefix) || !text.ends_with('}')) return std::nullopt;
  const auto name = text.substr(prefix.size(), text.size() - prefix.size() - 1);
  if (name.empty() || name.find('}') != std::string_view::npos) return std::nullopt;
  return std::string(name);
}

std::string resolve(std::string_view text, const Lookup& lookup) {
  std::string result;
  std::string_view rest = text;
  while (true) {
    const auto start = rest.find(prefix);
    if (start == std::string_view::npos) break;
    const auto end = rest.find('}', start + prefix.size());
    if (end == std::string_view::npos) break;
    result.append(rest.substr(0, start));
    const std::string name(rest.substr(start + prefix.size(), end - start - prefix.size()));
    if (auto value = lookup(name)) {
      result.append(*value);
    } else {
      result.append(rest.substr(start, end + 1 - start));
    }
    rest.remove_prefix(end + 1);
  }
  result.append(rest);
  return result;
}

namespace {

std::optional<std::string> processVariable(const std::string& name) {
  if (name.empty()) return std::nullopt;
  const char* value = std::getenv(name.c_str());
  if (!value) return std::nullopt;
  return std::string(value);
}

}  // namespace

std::string resolve(std::string_view text) { return resolve(text, processVariable); }

std::string resolve(std::string_view text, std::vector<std::string>& unset) {
  return resolve(text, [&unset](const std::string& name) {
    std::optional<std::string> value = processVariable(name);
    if (!value) unset.push_back(name);
    return value;
  });
}

}  // namespace varno::EnvironmentReference
