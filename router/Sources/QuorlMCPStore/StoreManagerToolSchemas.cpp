/*
 * Keeps tool definitions on disk, one folder for a server and one JSON file for a tool, and reads
 * them back as a flat list for indexing. Writing replaces a server's files under a lock tied to
 * its folder. Listing walks the folders, applies the per-tool overrides of the router
 * configuration and sorts the result by name. Overrides are applied only on reading, so the files
 * keep what the writer was given and a changed override needs no new write.
 */
#include <algorithm>
#include <stdexcept>
#include <utility>

#include "QuorlMCPStore/AtomicFile.hpp"
#include "QuorlMCPStore/JsonWriter.hpp"
#include "QuorlMCPStore/McpLog.hpp"
#include "QuorlMCPStore/PathComponent.hpp"
#include "QuorlMCPStore/StoreManager.hpp"
#include "QuorlMCPStore/UnicodeText.hpp"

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
    // The lead byte gives the length to try: 0xC3 gives 2, 0xE2 gives 3. When the text ends too
    // early or the bytes are malformed, only one byte is consumed, so what follows is read afresh:
    // 0xC3 followed by "a" becomes "_a".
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
  std::vector<fs::directory_entry> entries;
  // Throws when the folder cannot be opened or read; both callers catch it and log.
  for (const auto& entry : fs::directory_iterator(folder)) entries.push_back(entry);
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    return a.path().filename().string() < b.path().filename().string();
  });
  return entries;
}

}  // namespace

// Replaces the server's set rather than adding to it, so a tool absent from `tools` loses its old
// file. An unusable server name throws before the disk is touched.
void StoreManager::writeToolSchemas(const std::string& serverName,
                                    const std::vector<ToolDefinition>& tools) const {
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
      // symlink_status looks at the entry itself; status would follow a link and take one that
      // leads to a regular file for a file of the cache.
      if (it->path().extension() == ".json" &&
          it->symlink_status(typeError).type() == fs::file_type::regular) {
        std::error_code removeError;
        fs::remove(it->path(), removeError);
      }
    }

    for (const auto& tool : tools) {
      // An empty name would give ".json", which counts as hidden and has no extension, so the
      // listing would skip it and the loop above would not match it.
      if (tool.name.empty()) continue;
      // A tool "repo/get file" is stored as "repo_get_file.json". The stem never has to be turned
      // back, since the listing takes the name from the JSON inside.
      atomicWriteJSON(folder / (schemaFileStem(tool.name) + ".json"), tool.toJson());
    }
  });
}

std::vector<IndexableToolRecord> StoreManager::listIndexableTools() const {
  std::vector<IndexableToolRecord> records;
  const auto schemas = schemasDirURL();
  std::error_code existsError;
  if (!fs::exists(schemas, existsError)) return records;

  const auto config = readRouterConfig();

  auto sortRecords = [&] {
    // Equal names keep the scan order, by server folder and then by file name, so the result is
    // the same on every run.
    std::stable_sort(records.begin(), records.end(),
                     [](const auto& a, const auto& b) { return a.name < b.name; });
    // `records` is captured by reference, so a plain return would copy it. The move leaves it
    // spent, which is why each call is itself a return.
    return std::move(records);
  };

  std::vector<fs::path> serverFolders;
  try {
    for (const auto& entry : sortedEntries(schemas)) {
      if (isHidden(entry.path())) continue;
      std::error_code typeError;
      if (entry.symlink_status(typeError).type() == fs::file_type::directory) {
        serverFolders.push_back(entry.path());
      }
    }
  } catch (const std::exception& error) {
    mcpLog(std::string("[StoreManager] failed to list indexable tools: ") + error.what());
    return {};
  }

  for (const auto& folder : serverFolders) {
    const auto serverName = folder.filename().string();
    // Stays null when the configuration has no such server or no tool settings for it; the
    // folder's tools are then listed as stored. Otherwise it points into `config`, which outlives
    // the loop.
    const std::map<std::string, ToolOverride>* overrides = nullptr;
    if (const auto entry = config.mcpServers.find(serverName);
        entry != config.mcpServers.end() && entry->second.tools) {
      overrides = &*entry->second.tools;
    }

    std::vector<fs::path> files;
    try {
      for (const auto& entry : sortedEntries(folder)) {
        if (!isHidden(entry.path()) && entry.path().extension() == ".json") {
          files.push_back(entry.path());
        }
      }
    } catch (const std::exception& error) {
      mcpLog(std::string("[StoreManager] failed to list indexable tools: ") + error.what());
      // Unlike a failure on the top folder, this one still returns the records gathered so far;
      // the remaining servers are not visited.
      return sortRecords();
    }

    for (const auto& file : files) {
      const auto fileName = file.filename().string();
      auto logReadFailure = [&](const char* reason) {
        mcpLog("[StoreManager] failed to read schema " + fileName + ": " + reason);
      };
      std::string text;
      AnyCodable json;
      try {
        text = readFile(file);
        json = parseJson(text);
      } catch (const std::exception& error) {
        logReadFailure(error.what());
        continue;
      }
      if (!json.is_object()) continue;
      const auto nameMember = json.find("name");
      if (nameMember == json.end() || !nameMember->is_string()) continue;
      const auto fileToolName = nameMember->get<std::string>();

      const ToolOverride* override = nullptr;
      if (overrides) {
        // Overrides are keyed by the name in the file, so the lookup has to come before any
        // renaming.
        if (const auto it = overrides->find(fileToolName); it != overrides->end()) {
          override = &it->second;
        }
      }
      if (override && override->enabled == false) continue;

      std::string description;
      if (const auto member = json.find("description");
          member != json.end() && member->is_string()) {
        description = member->get<std::string>();
      }
      auto name = fileToolName;
      if (override && override->nameOverride) name = *override->nameOverride;
      if (override && override->descriptionOverride) description = *override->descriptionOverride;

      std::string schemaJSON;
      // The JSON is rebuilt so that it agrees with the record: a stored "search" renamed to "find"
      // says "find" in both. A file without a description gains an empty one here.
      if (override && (override->nameOverride || override->descriptionOverride)) {
        json["name"] = name;
        json["description"] = description;
        try {
          schemaJSON = prettyJson(json, true);
        } catch (const std::exception& error) {
          logReadFailure(error.what());
          continue;
        }
      } else {
        // Without a new name or description the file's bytes pass through unformatted. If they are
        // not UTF-8, the tool is still listed, with an empty schema.
        schemaJSON = isValidUtf8(text) ? std::move(text) : std::string();
      }
      records.push_back(IndexableToolRecord{std::move(name), std::move(description), serverName,
                                            std::move(schemaJSON)});
    }
  }
  return sortRecords();
}

}  // namespace varno
