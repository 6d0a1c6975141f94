#include "Managers/Wiring/RouterEntryJson.hpp"

#include "Managers/Wiring/RouterKeys.hpp"
#include "Managers/Wiring/WiringError.hpp"
#include "Managers/Wiring/WiringFormat.hpp"
#include "QuorlMCPStore/Json/JsonWriter.hpp"

namespace varno::RouterEntryJson {
namespace {

std::string serialised(ConfigMerge::ServersFile& file, const ConfigMerge::KeyPath& serversPath) {
  ConfigMerge::setLeaf(file.root, serversPath, file.servers);
  return prettyJson(file.root, false);
}

void eraseRouterKeys(AnyCodable& servers) {
  for (const auto key : RouterKeys::all) servers.erase(std::string(key));
}

// Puts back at the key path what `source` holds there: its value, or, where it holds none, no
// key at all, together with each object on the way that `source` lacks and that is left empty.
// Nothing changes where `root` has no object on the way.
void putBackLeaf(AnyCodable& root, ConfigMerge::KeyPath::const_iterator key,
                 ConfigMerge::KeyPath::const_iterator end, const AnyCodable* source) {
  const AnyCodable* held = nullptr;
  if (source && source->is_object()) {
    if (const auto found = source->find(*key); found != source->end()) held = &*found;
  }
  if (std::next(key) == end) {
    if (held) {
      root[*key] = *held;
    } else {
      root.erase(*key);
    }
    return;
  }
  const auto found = root.find(*key);
  if (found == root.end() || !found->is_object()) return;
  putBackLeaf(*found, std::next(key), end, held);
  if (!held && found->empty()) root.erase(found);
}

AnyCodable jsonValue(const WiringEntryValue& value) {
  if (const auto* text = value.asString()) return *text;
  if (const auto* flag = value.asBool()) return *flag;
  return *value.asInt();
}

}  // namespace

AnyCodable entry(std::string_view routerPath, std::string_view loginPath,
                 const std::map<std::string, WiringEntryValue>& extra) {
  auto object = AnyCodable::object();
  object["command"] = std::string(routerPath);
  object["args"] = AnyCodable::array();
  object["env"] = AnyCodable::object({{"PATH", std::string(loginPath)}});
  for (const auto& [key, value] : extra) object[key] = jsonValue(value);
  return object;
}

std::string wiredData(const std::optional<std::string>& existing, const std::filesystem::path& file,
                      const ConfigMerge::KeyPath& serversPath, const AnyCodable& entry) {
  const auto joined = joinedKeyPath(serversPath);
  auto root = AnyCodable::object();
  if (existing && !ConfigMerge::isBlank(*existing)) {
    auto result = ConfigMerge::parseObject(*existing, serversPath);
    if (auto* failure = std::get_if<ConfigMerge::ParseFailure>(&result)) {
      throw WiringError::unparseableConfig(file.filename().string(), file.string(), joined,
                                           failure->reason());
    }
    root = std::move(std::get<AnyCodable>(result));
  }
  try {
    ConfigMerge::setNestedLeaf(root, serversPath,
                               AnyCodable::object({{std::string(RouterKeys::current), entry}}));
  } catch (const ConfigMerge::ParseFailure& failure) {
    if (!existing) throw WiringError::unparseableConfig(joined, "", joined, failure.reason());
    throw WiringError::unparseableConfig(file.filename().string(), file.string(), joined,
                                         failure.reason());
  }
  return prettyJson(root, false);
}

std::optional<std::string> routerCommand(std::string_view bytes,
                                         const ConfigMerge::KeyPath& serversPath) {
  const auto file = ConfigMerge::parseServers(bytes, serversPath);
  if (!file) return std::nullopt;
  for (const auto key : RouterKeys::all) {
    const auto found = file->servers.find(std::string(key));
    if (found == file->servers.end()) continue;
    if (!found->is_object()) return std::nullopt;
    const auto command = found->find("command");
    if (command == found->end() || !command->is_string()) return std::string();
    return command->get<std::string>();
  }
  return std::nullopt;
}

std::optional<std::string> withoutRouterKeys(std::string_view bytes,
                                             const ConfigMerge::KeyPath& serversPath) {
  auto file = ConfigMerge::parseServers(bytes, serversPath);
  if (!file) return std::nullopt;
  bool removed = false;
  for (const auto key : RouterKeys::all) removed = file->servers.erase(std::string(key)) || removed;
  if (!removed) return std::nullopt;
  return serialised(*file, serversPath);
}

bool holdsOtherServers(std::string_view bytes, const ConfigMerge::KeyPath& serversPath) {
  const auto file = ConfigMerge::parseServers(bytes, serversPath);
  if (!file) return false;
  for (const auto& [name, definition] : file->servers.items()) {
    if (!RouterKeys::isRouterKey(name)) return true;
  }
  return false;
}

std::optional<std::string> unwiredData(std::string_view today, std::string_view backup,
                                       const ConfigMerge::KeyPath& serversPath) {
  auto parsed = ConfigMerge::parseObject(today, serversPath);
  auto* root = std::get_if<AnyCodable>(&parsed);
  if (!root) return std::nullopt;
  // The backup as it was before the wiring: a backup of a file wired twice holds the router too.
  auto oldParsed = ConfigMerge::parseObject(backup, serversPath);
  auto* oldRoot = std::get_if<AnyCodable>(&oldParsed);
  auto servers = AnyCodable::object();
  if (oldRoot) {
    if (auto old = ConfigMerge::nestedServers(*oldRoot, serversPath)) {
      eraseRouterKeys(*old);
      ConfigMerge::setLeaf(*oldRoot, serversPath, *old);
      servers = std::move(*old);
    }
  }
  // What the client lists today is what it uses now: a server the user added again or changed
  // since the wiring keeps today's definition over the backup's.
  if (const auto current = ConfigMerge::nestedServers(*root, serversPath)) {
    for (const auto& [name, definition] : current->items()) servers[name] = definition;
  }
  eraseRouterKeys(servers);
  if (servers.empty() && oldRoot) {
    // Nothing to list: the key path gets back what the backup held there (null, an empty
    // object, or no key at all), not an object the client never had.
    putBackLeaf(*root, serversPath.begin(), serversPath.end(), oldRoot);
  } else {
    try {
      ConfigMerge::setNestedLeaf(*root, serversPath, servers);
    } catch (const ConfigMerge::ParseFailure&) {
      // Something other than an object blocks the key path today: there is no router entry in
      // the way, and nothing to put back.
    }
  }
  // Nothing changed since the wiring: the backup's own bytes come back, in the user's layout.
  if (oldRoot && *oldRoot == *root) {
    return withoutRouterKeys(backup, serversPath).value_or(std::string(backup));
  }
  return prettyJson(*root, false);
}

std::string createdKeysRemoved(std::string_view bytes, const ConfigMerge::KeyPath& serversPath) {
  if (ConfigMerge::isBlank(bytes)) return {};
  auto parsed = ConfigMerge::parseObject(bytes, serversPath);
  auto* root = std::get_if<AnyCodable>(&parsed);
  if (!root) return std::string(bytes);
  const auto servers = ConfigMerge::nestedServers(*root, serversPath);
  if (!servers) return std::string(bytes);
  auto kept = *servers;
  eraseRouterKeys(kept);
  if (!kept.empty()) {
    if (kept.size() == servers->size()) return std::string(bytes);
    ConfigMerge::setLeaf(*root, serversPath, kept);
  } else {
    putBackLeaf(*root, serversPath.begin(), serversPath.end(), nullptr);
  }
  return root->empty() ? std::string() : prettyJson(*root, false);
}

std::optional<std::string> migratedLegacyKeys(std::string_view bytes,
                                              const ConfigMerge::KeyPath& serversPath) {
  auto file = ConfigMerge::parseServers(bytes, serversPath);
  if (!file) return std::nullopt;
  const std::string current(RouterKeys::current);
  bool moved = false;
  for (const auto key : RouterKeys::legacy) {
    const auto found = file->servers.find(std::string(key));
    if (found == file->servers.end()) continue;
    auto legacyEntry = *found;
    file->servers.erase(found);
    if (!file->servers.contains(current)) file->servers[current] = std::move(legacyEntry);
    moved = true;
  }
  if (!moved) return std::nullopt;
  return serialised(*file, serversPath);
}

}  // namespace varno::RouterEntryJson
