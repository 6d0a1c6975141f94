#include "Managers/Onboarding/StandaloneConfig.hpp"

#include "Managers/Wiring/ConfigMerge.hpp"
#include "Managers/Wiring/TomlDocument.hpp"
#include "Managers/Wiring/TomlLines.hpp"
#include "Managers/Wiring/WiringError.hpp"
#include "QuorlMCPStore/Json/JsonWriter.hpp"
#include "QuorlMCPStore/Text/UnicodeText.hpp"

namespace varno::StandaloneConfig {

std::string json(const std::optional<std::string>& existing,
                 const std::vector<std::string>& serversPath,
                 const std::vector<StoreServer>& servers) {
  auto root = AnyCodable::object();
  if (existing) {
    auto parsed = ConfigMerge::parseObject(*existing, serversPath);
    if (auto* object = std::get_if<AnyCodable>(&parsed)) root = std::move(*object);
  }
  auto entries = AnyCodable::object();
  for (const auto& server : servers) {
    auto entry = AnyCodable::object();
    if (server.isRemote()) {
      entry["url"] = *server.url;
    } else {
      entry["command"] = server.command;
      if (!server.args.empty()) entry["args"] = server.args;
    }
    if (!server.env.empty()) entry["env"] = server.env;
    entries[server.name] = std::move(entry);
  }
  ConfigMerge::setLeaf(root, serversPath, entries);
  return prettyJson(root, false);
}

std::string tomlBlock(const StoreServer& server) {
  const auto table = "mcp_servers." + TomlLines::key(server.name);
  std::string block = "[" + table + "]\n";
  if (server.isRemote()) {
    block += "url = " + TomlLines::quoted(*server.url);
  } else {
    block += "command = " + TomlLines::quoted(server.command) + "\nargs = [";
    for (std::size_t i = 0; i < server.args.size(); ++i) {
      if (i > 0) block += ", ";
      block += TomlLines::quoted(server.args[i]);
    }
    block += "]";
  }
  if (!server.env.empty()) {
    block += "\n\n[" + table + ".env]";
    for (const auto& [name, value] : server.env) {
      block += "\n" + TomlLines::key(name) + " = " + TomlLines::quoted(value);
    }
  }
  return block;
}

std::string toml(std::string_view existing, const std::vector<StoreServer>& servers,
                 const std::filesystem::path& file) {
  const auto kept = TomlLines::removeTables(existing, "mcp_servers");
  std::string blocks;
  for (const auto& server : servers) {
    if (!blocks.empty()) blocks += "\n\n";
    blocks += tomlBlock(server);
  }
  const auto base = trimWhitespaceAndNewlines(kept);
  std::string text(base);
  if (!text.empty()) text += "\n\n";
  text += blocks + "\n";
  if (!TomlDocument::parseError(existing)) {
    const TomlDocument::ExpectedServers expected{{blocks}, true};
    if (const auto problem = TomlDocument::rewriteProblem(existing, text, expected)) {
      throw WiringError::unsafeRewrite(file.string(), *problem);
    }
  } else if (const auto problem = TomlDocument::parseError(text)) {
    throw WiringError::unsafeRewrite(file.string(), *problem);
  }
  return text;
}

}  // namespace varno::StandaloneConfig
