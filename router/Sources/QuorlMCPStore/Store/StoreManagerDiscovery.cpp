// What programs learned about servers that could not be started or harvested.

#include <filesystem>

#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "QuorlMCPStore/Files/PathComponent.hpp"
#include "QuorlMCPStore/Json/JsonWriter.hpp"
#include "QuorlMCPStore/Process/McpLog.hpp"
#include "QuorlMCPStore/Store/StoreManager.hpp"

namespace fs = std::filesystem;

namespace varno {
namespace {

// The file's object; throws when its text is not a JSON object.
AnyCodable decodeRecords(const std::string& text) {
  AnyCodable root = parseJson(text);
  if (!root.is_object()) throw std::runtime_error("not a JSON object");
  return root;
}

void logFailure(const std::string& what, const std::string& server, const std::exception& error) {
  mcpLog("[StoreManager] Couldn't " + what + " \"" + server +
         "\" in discovery_state.json: " + error.what());
}

}  // namespace

void StoreManager::recordDiscoveryFailure(const std::string& server,
                                          const DiscoveryRecord& record) const {
  const fs::path file = discoveryStateURL();
  try {
    withFileLock(file, [&] {
      AnyCodable root = AnyCodable::object();
      if (const std::optional<std::string> text = readFileIfExists(file)) {
        try {
          root = decodeRecords(*text);
        } catch (const std::exception&) {
          // Only what programs learned lives here: a damaged file is learned anew.
        }
      }
      const AnyCodable value = record.toJson();
      if (root.contains(server) && root[server] == value) return;
      root[server] = value;
      atomicWriteJSON(file, root);
    });
  } catch (const std::exception& error) {
    logFailure("record", server, error);
  }
}

void StoreManager::forgetDiscoveryFailure(const std::string& server) const {
  const fs::path file = discoveryStateURL();
  std::error_code error;
  if (!fs::exists(file, error)) return;  // most stores: no failure was ever recorded
  try {
    withFileLock(file, [&] {
      const std::optional<std::string> text = readFileIfExists(file);
      if (!text) return;
      AnyCodable root;
      try {
        root = decodeRecords(*text);
      } catch (const std::exception&) {
        return;
      }
      if (root.erase(server) == 0) return;
      atomicWriteJSON(file, root);
    });
  } catch (const std::exception& failure) {
    logFailure("forget", server, failure);
  }
}

std::map<std::string, DiscoveryRecord> StoreManager::readDiscoveryFailures() const {
  std::map<std::string, DiscoveryRecord> records;
  try {
    const std::optional<std::string> text = readFileIfExists(discoveryStateURL());
    if (!text) return records;
    const AnyCodable root = decodeRecords(*text);
    for (auto it = root.begin(); it != root.end(); ++it) {
      try {
        records.emplace(it.key(), DiscoveryRecord::fromJson(it.value()));
      } catch (const std::exception&) {
        // Left out: a record this program cannot read says nothing it could show.
      }
    }
  } catch (const std::exception& error) {
    mcpLog(std::string("[StoreManager] Failed to read discovery_state.json: ") + error.what());
  }
  return records;
}

void StoreManager::forgetLearnedTools(const std::string& server) const {
  forgetDiscoveryFailure(server);
  if (!isPlainPathComponent(server)) return;  // no folder was ever written for it
  const fs::path folder = schemaDirURL(server);
  try {
    withFileLock(folder, [&] {
      std::error_code error;
      // As a harvest does: only the cache's own files go, anything else stays.
      for (fs::directory_iterator it(folder, error), end; !error && it != end;
           it.increment(error)) {
        std::error_code typeError;
        if (it->path().extension() == ".json" &&
            it->symlink_status(typeError).type() == fs::file_type::regular) {
          std::error_code removeError;
          if (!fs::remove(it->path(), removeError) && removeError) {
            mcpLog("[StoreManager] Couldn't remove the cached tool " + it->path().string() + ": " +
                   removeError.message());
          }
        }
      }
    });
  } catch (const std::exception& error) {
    mcpLog("[StoreManager] Couldn't forget the cached tools of \"" + server +
           "\": " + error.what());
  }
}

}  // namespace varno
