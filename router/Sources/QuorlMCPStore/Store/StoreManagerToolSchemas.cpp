#include <dirent.h>
#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <utility>

#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "QuorlMCPStore/Files/FdIO.hpp"
#include "QuorlMCPStore/Files/PathComponent.hpp"
#include "QuorlMCPStore/Json/JsonTopLevelStrings.hpp"
#include "QuorlMCPStore/Json/JsonWriter.hpp"
#include "QuorlMCPStore/Process/HeapPages.hpp"
#include "QuorlMCPStore/Process/McpLog.hpp"
#include "QuorlMCPStore/Process/ParallelFor.hpp"
#include "QuorlMCPStore/Process/WorkCounters.hpp"
#include "QuorlMCPStore/Store/StoreManager.hpp"
#include "QuorlMCPStore/Store/StoreReadCache.hpp"
#include "QuorlMCPStore/Text/UnicodeText.hpp"

namespace fs = std::filesystem;

namespace varno {
namespace {

bool isSchemaFileCharacter(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '_' || c == '-';
}

// Every character outside [a-zA-Z0-9._-] becomes one "_", so a multi-byte UTF-8 character
// gives one "_" as well (bytes that do not form UTF-8 count one each).
std::string schemaFileStem(std::string_view toolName) {
  std::string stem;
  std::size_t index = 0;
  while (index < toolName.size()) {
    const auto byte = static_cast<unsigned char>(toolName[index]);
    if (byte < 0x80) {
      stem.push_back(isSchemaFileCharacter(byte) ? static_cast<char>(byte) : '_');
      ++index;
      continue;
    }
    std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
    if (index + length > toolName.size() || !isValidUtf8(toolName.substr(index, length))) {
      length = 1;
    }
    stem.push_back('_');
    index += length;
  }
  return stem;
}

bool isHidden(const fs::path& path) {
  const auto name = path.filename().string();
  return !name.empty() && name.front() == '.';
}

// The entries of a folder in code-point order of their names, so a scan does not depend on
// the file system's own order.
std::vector<fs::directory_entry> sortedEntries(const fs::path& folder) {
  std::vector<std::pair<std::string, fs::directory_entry>> named;
  for (const auto& entry : fs::directory_iterator(folder)) {
    named.emplace_back(entry.path().filename().string(), entry);
  }
  std::sort(named.begin(), named.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<fs::directory_entry> entries;
  entries.reserve(named.size());
  for (auto& [name, entry] : named) entries.push_back(std::move(entry));
  return entries;
}

// One server's schema folder, listed: its *.json entries (hidden ones left out) in code-point
// order. Listed with readdir, and closed again at once: a store may hold more servers than a
// process may keep folders open. The names share one buffer: two small strings per file, made
// and freed at every listing, cost more than reading the folders.
struct SchemaFolder {
  std::string folderPath;
  std::string nameText;                    // every name, each ended by a NUL
  std::vector<std::uint32_t> nameStarts;   // offsets into nameText, in the names' order
  std::optional<std::string> listFailure;  // why the folder could not be listed

  std::size_t size() const { return nameStarts.size(); }
  const char* name(std::size_t entry) const { return nameText.data() + nameStarts[entry]; }
  // The folder's path, "/" and the name.
  std::string path(std::size_t entry) const { return folderPath + "/" + name(entry); }

  // Fails with the message a directory_iterator's error would carry.
  static SchemaFolder list(const fs::path& folder) {
    SchemaFolder listed;
    listed.folderPath = folder.native();
    const std::unique_ptr<DIR, int (*)(DIR*)> handle(::opendir(folder.c_str()), ::closedir);
    auto fail = [&](const char* what) {
      const std::string reason = std::strerror(errno);
      listed.listFailure =
          std::string("filesystem error: ") + what + ": " + reason + " [" + folder.string() + "]";
      listed.nameText.clear();
      listed.nameStarts.clear();
      return std::move(listed);
    };
    if (!handle) return fail("directory iterator cannot open directory");
    for (;;) {
      errno = 0;
      const dirent* entry = ::readdir(handle.get());
      if (entry == nullptr) {
        if (errno != 0) return fail("directory iterator cannot advance");
        break;
      }
      const std::string_view name = entry->d_name;
      if (name.front() == '.' || !name.ends_with(".json")) continue;
      listed.nameStarts.push_back(static_cast<std::uint32_t>(listed.nameText.size()));
      listed.nameText.append(name);
      listed.nameText.push_back('\0');
    }
    // strcmp orders bytes as unsigned, as std::string does: code-point order for UTF-8.
    std::sort(listed.nameStarts.begin(), listed.nameStarts.end(),
              [&](std::uint32_t a, std::uint32_t b) {
                return std::strcmp(listed.nameText.data() + a, listed.nameText.data() + b) < 0;
              });
    return listed;
  }
};

}  // namespace

void StoreManager::writeToolSchemas(const std::string& serverName,
                                    const std::vector<ToolDefinition>& tools) const {
  writeToolSchemas(serverName, tools, std::string());
}

void StoreManager::writeToolSchemas(const std::string& serverName,
                                    const std::vector<ToolDefinition>& tools,
                                    const std::string& definitionDigest) const {
  // The name comes from router_config.json, which the user and clients edit; as a folder name
  // it must not reach outside mcp/schemas.
  if (!isPlainPathComponent(serverName)) {
    throw std::invalid_argument("Can't cache the tools of server \"" + serverName +
                                "\": the name is not usable as a folder name");
  }
  const auto folder = schemaDirURL(serverName);
  withFileLock(folder, [&] {
    if (!fs::exists(folder)) fs::create_directories(folder);

    // Only the cache's own files go: regular *.json files. Anything else the folder holds
    // (sub-folders, links, notes) is left alone.
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
      std::error_code typeError;
      if (it->path().extension() == ".json" &&
          it->symlink_status(typeError).type() == fs::file_type::regular) {
        std::error_code removeError;
        fs::remove(it->path(), removeError);
      }
    }

    // The former tools are gone by now, so the digest never names tools of another definition.
    const fs::path definition = folder / kToolCacheDefinitionFile;
    if (definitionDigest.empty()) {
      std::error_code removeError;
      fs::remove(definition, removeError);
    } else {
      writeFileAtomically(definition, definitionDigest + "\n");
    }
    for (const auto& tool : tools) {
      if (tool.name.empty()) continue;
      atomicWriteJSON(folder / (schemaFileStem(tool.name) + ".json"), tool.toJson());
    }
  });
  // The server answered with its tools: whatever kept it from starting before holds no more.
  forgetDiscoveryFailure(serverName);
  switchOffToolsOutsideAllowList(serverName, tools);
}

void StoreManager::switchOffToolsOutsideAllowList(const std::string& serverName,
                                                  const std::vector<ToolDefinition>& tools) const {
  const auto offersOnlyEnabled = [&](const RouterConfig& config) {
    const auto entry = config.mcpServers.find(serverName);
    return entry != config.mcpServers.end() && entry->second.enabledToolsOnly.value_or(false);
  };
  // Most servers have no allow-list: they cost no lock and no write.
  if (!offersOnlyEnabled(*routerConfigSnapshot(*this))) return;
  try {
    updateRouterConfig([&](RouterConfig& config) {
      if (!offersOnlyEnabled(config)) return false;
      auto& entry = config.mcpServers.at(serverName);
      auto overrides = entry.tools.value_or(std::map<std::string, ToolOverride>());
      bool changed = false;
      for (const auto& tool : tools) {
        if (tool.name.empty()) continue;
        auto& override = overrides[tool.name];
        if (override.enabled) continue;
        override.enabled = false;
        changed = true;
      }
      if (changed) entry.tools = std::move(overrides);
      return changed;
    });
  } catch (const std::exception& error) {
    // The tools stay off all the same (an allow-list switches off whatever it does not name);
    // only the explicit marks the app lists and an eject gives back are missing.
    mcpLog("[StoreManager] couldn't switch off the tools of \"" + serverName +
           "\" outside its allow-list: " + error.what());
  }
}

std::optional<std::string> StoreManager::toolCacheDefinition(const std::string& serverName) const {
  if (!isPlainPathComponent(serverName)) return std::nullopt;
  try {
    // Asked for every cached server at every reload: read again only when the file changed.
    const auto text = storeReadCache(rootURL()).toolCacheDefinitions.read(
        schemaDirURL(serverName) / kToolCacheDefinitionFile, [](std::string&& bytes) {
          WorkCounters::countDefinitionRead();
          return std::string(trimWhitespaceAndNewlines(bytes));
        });
    if (!text) return std::nullopt;
    return *text;
  } catch (const std::exception&) {
    return std::string();  // kept, but unreadable: it names no definition there is
  }
}

std::string StoreManager::definitionDigest(const ServerInfo& server) const {
  return storeReadCache(rootURL()).definitionDigests.of(server);
}

bool StoreManager::toolCacheFits(const ServerInfo& server) const {
  const std::optional<std::string> kept = toolCacheDefinition(server.name);
  if (!kept) return true;
  try {
    return *kept == definitionDigest(server);
  } catch (const std::exception&) {
    return false;  // a definition that cannot be digested is no definition a cache names
  }
}

CachedToolSchema CachedToolSchema::decode(std::string&& bytes) {
  CachedToolSchema schema;
  auto strings = jsonTopLevelStrings(bytes, {"name", "description"});
  if (!strings || !(*strings)[0]) return schema;
  schema.isTool = true;
  schema.toolName = std::move(*(*strings)[0]);
  if ((*strings)[1]) schema.description = std::move(*(*strings)[1]);
  if (isValidUtf8(bytes)) schema.text = std::move(bytes);
  return schema;
}

std::vector<IndexableToolRecord> StoreManager::listIndexableTools() const {
  return listToolsOf(nullptr);
}

std::vector<IndexableToolRecord> StoreManager::listIndexableTools(
    const std::set<std::string>& servers) const {
  return listToolsOf(&servers);
}

std::vector<IndexableToolRecord> StoreManager::listToolsOf(
    const std::set<std::string>* only) const {
  std::vector<IndexableToolRecord> records;
  const auto schemas = schemasDirURL();
  std::error_code existsError;
  if (!fs::exists(schemas, existsError)) return records;

  const auto snapshot = routerConfigSnapshot(*this);
  const RouterConfig& config = *snapshot;

  std::vector<fs::path> candidates;
  std::vector<std::map<std::string, ServerEntry>::const_iterator> storedEntries;
  try {
    for (const auto& entry : sortedEntries(schemas)) {
      if (isHidden(entry.path())) continue;
      std::error_code typeError;
      if (entry.symlink_status(typeError).type() != fs::file_type::directory) continue;
      const std::string name = entry.path().filename().string();
      if (only && !only->contains(name)) continue;
      // router_config.json is UTF-8, so no server of it bears such a name: its tools could be
      // neither called nor shown as they are named, and another program left the folder.
      if (!isValidUtf8(name)) {
        mcpLog("[StoreManager] Left out the tool schemas in " + entry.path().string() +
               ": the folder's name is not UTF-8");
        continue;
      }
      candidates.push_back(entry.path());
      storedEntries.push_back(config.mcpServers.find(name));
    }
  } catch (const std::exception& error) {
    mcpLog(std::string("[StoreManager] failed to list indexable tools: ") + error.what());
    return {};
  }

  // Every schema file, folder by folder; a folder that cannot be listed ends the listing there.
  // The folders are listed side by side, then taken in order. Tools learned from another
  // definition of a stored server are never offered for it: checked side by side too, since a
  // first listing reads every server's kept definition.
  std::vector<SchemaFolder> listed(candidates.size());
  std::vector<char> fits(candidates.size(), 1);
  parallelFor(
      candidates.size(),
      [&](std::size_t folder) {
        const auto stored = storedEntries[folder];
        if (stored != config.mcpServers.end() &&
            !toolCacheFits(ServerInfo::from(stored->first, stored->second))) {
          fits[folder] = 0;
          return;
        }
        listed[folder] = SchemaFolder::list(candidates[folder]);
      },
      1);
  std::vector<fs::path> serverFolders;
  std::vector<SchemaFolder> folders;
  for (std::size_t folder = 0; folder < candidates.size(); ++folder) {
    if (!fits[folder]) continue;
    serverFolders.push_back(std::move(candidates[folder]));
    folders.push_back(std::move(listed[folder]));
  }
  struct SchemaFile {
    std::size_t folder;
    std::size_t entry;
  };
  std::vector<SchemaFile> files;
  for (std::size_t folder = 0; folder < folders.size(); ++folder) {
    if (folders[folder].listFailure) {
      mcpLog("[StoreManager] failed to list indexable tools: " + *folders[folder].listFailure);
      folders.resize(folder);
      break;
    }
    for (std::size_t entry = 0; entry < folders[folder].size(); ++entry) {
      files.push_back(SchemaFile{folder, entry});
    }
  }

  // Per folder, not per file: its server's name, that server's tool overrides and whether it
  // offers only the tools switched on by name.
  std::vector<std::string> serverNames;
  std::vector<const std::map<std::string, ToolOverride>*> serverOverrides;
  std::vector<char> enabledToolsOnly;
  for (std::size_t folder = 0; folder < folders.size(); ++folder) {
    serverNames.push_back(serverFolders[folder].filename().string());
    const auto entry = config.mcpServers.find(serverNames.back());
    const bool known = entry != config.mcpServers.end();
    serverOverrides.push_back(known && entry->second.tools ? &*entry->second.tools : nullptr);
    enabledToolsOnly.push_back(known && entry->second.enabledToolsOnly.value_or(false));
  }

  // The files are many and small: read them side by side, and only those changed since the
  // last listing; each one's record (or the reason it has none) is made where it was read.
  StoreReadCache& cache = storeReadCache(rootURL());
  const std::uint64_t listing = cache.toolSchemas.beginListing();
  const bool bulk = files.size() >= kHugePageLoadItems;
  if (bulk) preferHugePagesForThisThreadsHeap();
  std::vector<std::optional<IndexableToolRecord>> found(files.size());
  std::vector<std::optional<std::string>> failures(files.size());
  // `folderFd` is the file's folder, open, or AT_FDCWD to go by the whole path.
  const auto readOne = [&](std::size_t index, int folderFd) {
    const SchemaFolder& folder = folders[files[index].folder];
    const std::string path = folder.path(files[index].entry);
    const char* fileName = folderFd == AT_FDCWD ? path.c_str() : folder.name(files[index].entry);
    WorkCounters::countCachedToolFileRead();
    std::shared_ptr<const CachedToolSchema> decoded;
    try {
      decoded =
          cache.toolSchemas.readAt(folderFd, fileName, path, CachedToolSchema::decode, listing);
      if (!decoded) {
        throw FileError("Couldn't read " + path + ": " + std::strerror(ENOENT));
      }
    } catch (const std::exception& error) {
      failures[index] = error.what();
      return;
    }
    const CachedToolSchema& schema = *decoded;
    if (!schema.isTool) return;

    const auto* overrides = serverOverrides[files[index].folder];
    if (toolSwitchedOff(overrides, enabledToolsOnly[files[index].folder], schema.toolName)) return;
    const ToolOverride* override = nullptr;
    if (overrides) {
      if (const auto it = overrides->find(schema.toolName); it != overrides->end()) {
        override = &it->second;
      }
    }

    std::string name = schema.toolName;
    std::string description = schema.description;
    if (override && override->nameOverride) name = *override->nameOverride;
    if (override && override->descriptionOverride) description = *override->descriptionOverride;

    SharedText schemaJSON;
    if (override && (override->nameOverride || override->descriptionOverride)) {
      try {
        AnyCodable json = parseJson(schema.text.str());
        json["name"] = name;
        json["description"] = description;
        schemaJSON = prettyJson(json, true);
      } catch (const std::exception& error) {
        failures[index] = error.what();
        return;
      }
    } else {
      schemaJSON = schema.text;
    }
    found[index] = IndexableToolRecord{std::move(name), std::move(description),
                                       serverNames[files[index].folder], std::move(schemaJSON)};
  };
  // Read in runs of one folder's files, each through a descriptor of that folder, so the
  // folders on the way are not looked up again for every file; a reading thread holds one
  // folder open at a time. A folder gone since it was listed is read by path, and each of its
  // files fails as it would have.
  constexpr std::size_t kFilesPerRun = 32;
  std::vector<std::pair<std::size_t, std::size_t>> runs;  // [first, last) of `files`
  for (std::size_t first = 0; first < files.size();) {
    std::size_t last = first + 1;
    while (last < files.size() && last - first < kFilesPerRun &&
           files[last].folder == files[first].folder) {
      ++last;
    }
    runs.emplace_back(first, last);
    first = last;
  }
  parallelFor(runs.size(), [&](std::size_t run) {
    if (bulk) preferHugePagesForThisThreadsHeap();
    const auto [first, last] = runs[run];
    const UniqueFd folderFd(
        ::open(serverFolders[files[first].folder].c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    for (std::size_t index = first; index < last; ++index) {
      readOne(index, folderFd ? folderFd.get() : AT_FDCWD);
    }
  });
  // A listing of some folders leaves the others' files cached.
  if (!only) cache.toolSchemas.dropUnread(listing);

  // Sorted by name, ties in listing order; the records themselves are moved once.
  std::vector<std::uint32_t> order;
  order.reserve(files.size());
  for (std::size_t index = 0; index < files.size(); ++index) {
    if (failures[index]) {
      mcpLog(std::string("[StoreManager] failed to read schema ") +
             folders[files[index].folder].name(files[index].entry) + ": " + *failures[index]);
    } else if (found[index]) {
      order.push_back(static_cast<std::uint32_t>(index));
    }
  }
  std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    return found[a]->name < found[b]->name;
  });
  records.reserve(order.size());
  for (const std::uint32_t index : order) records.push_back(std::move(*found[index]));
  return records;
}

}  // namespace varno
