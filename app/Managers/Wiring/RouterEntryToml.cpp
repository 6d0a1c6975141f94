#include "Managers/Wiring/RouterEntryToml.hpp"

#include "Managers/Wiring/RouterKeys.hpp"
#include "QuorlMCPStore/UnicodeText.hpp"

namespace varno::RouterEntryToml {
namespace {

std::string tableOf(std::string_view key) { return "mcp_servers." + std::string(key); }

// Whether some header line names a table under `prefix`.
bool hasTableUnder(std::string_view text, std::string_view prefix) {
  for (const auto line : TomlLines::split(text)) {
    if (auto name = TomlLines::tableHeader(line); name && TomlLines::isUnder(*name, prefix)) {
      return true;
    }
  }
  return false;
}

std::string valueText(const WiringEntryValue& value) {
  if (const auto* text = value.asString()) return TomlLines::quoted(*text);
  if (const auto* flag = value.asBool()) return *flag ? "true" : "false";
  return std::to_string(*value.asInt());
}

}  // namespace

std::string block(std::string_view routerPath, std::string_view loginPath,
                  const std::map<std::string, WiringEntryValue>& extra) {
  const auto table = tableOf(RouterKeys::current);
  std::string text = "[" + table + "]\n";
  text += "command = " + TomlLines::quoted(routerPath) + "\n";
  text += "args = []\n";
  for (const auto& [key, value] : extra) text += key + " = " + valueText(value) + "\n";
  text += "\n[" + table + ".env]\n";
  text += "PATH = " + TomlLines::quoted(loginPath);
  return text;
}

std::string wiredText(std::string_view existing, std::string_view routerPath,
                      std::string_view loginPath,
                      const std::map<std::string, WiringEntryValue>& extra) {
  const auto kept = TomlLines::removeTables(existing, "mcp_servers");
  const auto rest = trimWhitespaceAndNewlines(kept);
  const auto router = block(routerPath, loginPath, extra) + "\n";
  if (rest.empty()) return router;
  return std::string(rest) + "\n\n" + router;
}

std::optional<std::string> routerCommand(std::string_view text) {
  bool inside = false;
  for (const auto line : TomlLines::split(text)) {
    if (auto name = TomlLines::tableHeader(line)) {
      inside = false;
      for (const auto key : RouterKeys::all) inside = inside || *name == tableOf(key);
      continue;
    }
    if (TomlLines::arrayTableHeader(line)) {
      inside = false;
      continue;
    }
    if (!inside) continue;
    if (auto pair = TomlLines::keyValue(line); pair && pair->first == "command") {
      return TomlLines::unquoted(pair->second);
    }
  }
  return std::nullopt;
}

bool containsRouterTable(std::string_view text) {
  for (const auto key : RouterKeys::all) {
    if (hasTableUnder(text, tableOf(key))) return true;
  }
  return false;
}

std::string withoutRouterTables(std::string_view text) {
  std::string result(text);
  for (const auto key : RouterKeys::all) result = TomlLines::removeTables(result, tableOf(key));
  return result;
}

TomlLines::Renamed migratedLegacyTables(std::string_view text) {
  const auto current = tableOf(RouterKeys::current);
  TomlLines::Renamed result{std::string(text), false};
  for (const auto key : RouterKeys::legacy) {
    const auto legacy = tableOf(key);
    if (!hasTableUnder(result.text, legacy)) continue;
    if (hasTableUnder(result.text, current)) {
      result.text = TomlLines::removeTables(result.text, legacy);
      result.changed = true;
    } else {
      auto renamed = TomlLines::renameTablePrefix(result.text, legacy, current);
      result.text = std::move(renamed.text);
      result.changed = result.changed || renamed.changed;
    }
  }
  return result;
}

}  // namespace varno::RouterEntryToml
