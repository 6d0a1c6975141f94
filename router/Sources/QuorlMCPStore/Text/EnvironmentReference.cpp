/*
 * Finds references by plain prefix search and puts values in their place. Two scanners share the
 * same cut at the first "}": rewritten knows only environment references and serves forEach, while
 * fill handles both kinds and carries the resolve overloads. Those overloads differ only in where
 * a value comes from and whether missing names are collected; they set no vault side. Nothing is
 * kept between calls.
 */
#include "QuorlMCPStore/Text/EnvironmentReference.hpp"

#include <algorithm>
#include <cstdlib>

namespace varno::EnvironmentReference {
namespace {

// Calls `replace` with the inside of every reference and appends what it gives in its place.
std::string rewritten(
    std::string_view text,
    const std::function<std::string(std::string_view inside, std::string_view written)>& replace) {
  std::string result;
  std::string_view rest = text;
  while (true) {
    const auto start = rest.find(prefix);
    if (start == std::string_view::npos) break;
    const auto end = rest.find('}', start + prefix.size());
    if (end == std::string_view::npos) break;
    result.append(rest.substr(0, start));
    result.append(replace(rest.substr(start + prefix.size(), end - start - prefix.size()),
                          rest.substr(start, end + 1 - start)));
    // Positions found in `rest` are relative to it, so the consumed part is dropped before the
    // next search.
    rest.remove_prefix(end + 1);
  }
  result.append(rest);
  return result;
}

}  // namespace

std::string reference(std::string_view name, const std::optional<std::string_view>& fallback) {
  std::string text(prefix);
  text += name;
  if (fallback) {
    text += defaultSeparator;
    text += *fallback;
  }
  text += '}';
  return text;
}

Parts parts(std::string_view inside) {
  // The first separator splits: "A:-b:-c" gives the name "A" and the fallback "b:-c". "A:-" gives
  // an empty fallback, which is not the same as none.
  const auto separator = inside.find(defaultSeparator);
  if (separator == std::string_view::npos) return {std::string(inside), std::nullopt};
  return {std::string(inside.substr(0, separator)),
          std::string(inside.substr(separator + defaultSeparator.size()))};
}

std::optional<std::string> whole(std::string_view text) {
  if (!text.starts_with(prefix) || !text.ends_with('}')) return std::nullopt;
  // The prefix holds no "}", so text passing both checks has at least one character beyond it and
  // the length cannot wrap; "${env:}" gives 0.
  const auto inside = text.substr(prefix.size(), text.size() - prefix.size() - 1);
  // "${env:A}-${env:B}" also starts and ends correctly; the inner "}" shows it is not one
  // reference.
  if (inside.empty() || inside.find('}') != std::string_view::npos) return std::nullopt;
  auto found = parts(inside);
  if (found.fallback) return std::nullopt;
  return std::move(found.name);
}

void forEach(std::string_view text, const std::function<void(const Parts&)>& visit) {
  // Only the visits matter here; the rebuilt text is thrown away.
  rewritten(text, [&visit](std::string_view inside, std::string_view) {
    visit(parts(inside));
    return std::string();
  });
}

std::string fill(std::string_view text, const Filling& filling) {
  std::string result;
  std::string_view rest = text;
  while (true) {
    const auto envStart = rest.find(prefix);
    const auto vaultStart = rest.find(vaultPrefix);
    // npos is the largest value, so a missing prefix loses both this comparison and the min below;
    // `start` is npos only when both are missing.
    const bool isVault = vaultStart < envStart;
    const auto start = std::min(envStart, vaultStart);
    if (start == std::string_view::npos) break;
    const auto insideStart = start + (isVault ? vaultPrefix.size() : prefix.size());
    // References do not nest: "${env:A:-${env:B}}" ends at the first "}", giving A the fallback
    // "${env:B" and leaving the last "}" as text.
    const auto end = rest.find('}', insideStart);
    if (end == std::string_view::npos) break;
    const auto inside = rest.substr(insideStart, end - insideStart);
    const auto written = rest.substr(start, end + 1 - start);
    std::optional<std::string> value;
    if (!isVault) {
      // Called without a check, unlike the vault side, so `environment` must be set whenever the
      // text can hold an environment reference.
      value = filling.environment(parts(inside));
    } else if (filling.vault) {
      value = filling.vault(std::string(inside));
    }
    result.append(rest.substr(0, start));
    // An empty string counts as a value and removes the reference; only nullopt keeps it.
    result.append(value ? *value : std::string(written));
    rest.remove_prefix(end + 1);
  }
  result.append(rest);
  return result;
}

namespace {

// The variable's value, the default standing in for an unset or empty variable.
std::optional<std::string> valueOrDefault(const Parts& found, std::optional<std::string> value) {
  // Without a fallback an empty value passes through, so a variable set to "" counts as set.
  if (found.fallback && (!value || value->empty())) return *found.fallback;
  return value;
}

std::optional<std::string> processVariable(const std::string& name) {
  if (name.empty()) return std::nullopt;
  const char* value = std::getenv(name.c_str());
  if (!value) return std::nullopt;
  return std::string(value);
}

}  // namespace

std::string resolve(std::string_view text, const Lookup& lookup) {
  return fill(text, {.environment =
                         [&lookup](const Parts& found) {
                           return valueOrDefault(found, lookup(found.name));
                         },
                     .vault = {}});
}

std::string resolve(std::string_view text) { return resolve(text, processVariable); }

std::vector<std::string> unsetNames(const std::vector<std::string>& texts) {
  std::vector<std::string> unset;
  for (const std::string& text : texts) {
    // Run only for the names it appends; the filled text is dropped.
    if (text.find(prefix) != std::string::npos) (void)resolve(text, unset);
  }
  std::sort(unset.begin(), unset.end());
  // std::unique drops only neighbouring duplicates, hence the sort first.
  unset.erase(std::unique(unset.begin(), unset.end()), unset.end());
  return unset;
}

std::string resolve(std::string_view text, std::vector<std::string>& unset) {
  // A reference with a default is never unset: the default stands in.
  return fill(text, {.environment =
                         [&unset](const Parts& found) {
                           auto value = valueOrDefault(found, processVariable(found.name));
                           if (!value) unset.push_back(found.name);
                           return value;
                         },
                     .vault = {}});
}

}  // namespace varno::EnvironmentReference
