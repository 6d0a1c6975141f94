// The mark of the server entries an agent wrote that the user has not made their own.

#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "QuorlMCPStore/Files/NoFollowFolder.hpp"
#include "QuorlMCPStore/Json/JsonWriter.hpp"
#include "QuorlMCPStore/Process/McpLog.hpp"
#include "QuorlMCPStore/Process/WorkCounters.hpp"
#include "QuorlMCPStore/Store/StoreManager.hpp"
#include "QuorlMCPStore/Store/StoreReadCache.hpp"

namespace varno {
namespace {

// The file's marked servers: every member that is an object, with its "host" when that is a
// text (an empty text otherwise). A member of another type is skipped. Throws when the text is
// not a JSON object.
std::map<std::string, std::string> decodeAgentAdded(const std::string& text) {
  const AnyCodable root = parseJson(text);
  if (!root.is_object()) throw std::runtime_error("not a JSON object");
  std::map<std::string, std::string> hosts;
  for (auto it = root.begin(); it != root.end(); ++it) {
    if (!it.value().is_object()) continue;
    const auto host = it.value().find("host");
    hosts[it.key()] =
        host != it.value().end() && host->is_string() ? host->get<std::string>() : std::string();
  }
  return hosts;
}

// The marks as the file holds them now; read again only when it changed (every start of a child
// asks). Throws what reading or decoding the file throws.
std::map<std::string, std::string> currentMarks(const StoreManager& store) {
  const auto marks = storeReadCache(store.rootURL())
                         .agentMarks.read(store.agentAddedServersURL(), [](std::string&& text) {
                           WorkCounters::countStartStateRead();
                           return decodeAgentAdded(text);
                         });
  if (!marks) return {};
  return *marks;
}

}  // namespace

void StoreManager::recordAgentAddedServer(const std::string& name,
                                          const std::optional<std::string>& host) const {
  const std::filesystem::path file = agentAddedServersURL();
  withFileLock(file, [&] {
    // An agent's request writes this file: a link planted in its place is replaced, never read
    // or written through, so the request cannot reach any other file of the user's.
    const auto folder = NoFollowFolder::open(file.parent_path(), {}, true);
    const std::string fileName = file.filename().string();
    AnyCodable root = AnyCodable::object();
    std::optional<std::string> text;
    try {
      text = folder->read(fileName);
    } catch (const NoFollowFolder::NotAFile&) {
      // A FIFO or device in the file's place holds no marks: it is replaced as a link is (a
      // folder there makes the replace fail).
    }
    if (text) {
      try {
        root = parseJson(*text);
        if (!root.is_object()) throw std::runtime_error("not a JSON object");
      } catch (const std::exception& error) {
        throw FileError(file.string() + " cannot be decoded (" + error.what() +
                        "); it was left untouched");
      }
    }
    AnyCodable mark = AnyCodable::object();
    if (host) mark["host"] = *host;
    root[name] = std::move(mark);
    folder->replace(fileName, prettyJson(root, true));
  });
}

void StoreManager::forgetAgentAddedServer(const std::string& name) const {
  const std::filesystem::path file = agentAddedServersURL();
  withFileLock(file, [&] {
    // As for a record: a link in the file's place is neither read nor written through.
    const auto folder = NoFollowFolder::open(file.parent_path(), {}, false);
    if (!folder) return;
    const std::string fileName = file.filename().string();
    const std::optional<std::string> text = folder->read(fileName);
    if (!text) return;
    AnyCodable root;
    try {
      root = parseJson(*text);
    } catch (const std::exception&) {
      return;  // a file that does not decode names nothing to forget, and is left untouched
    }
    if (!root.is_object() || root.erase(name) == 0) return;
    folder->replace(fileName, prettyJson(root, true));
  });
}

void StoreManager::changeServerAsAgent(const std::string& name,
                                       const std::optional<std::string>& host,
                                       const std::function<bool()>& change) const {
  // Marked and changed under the configuration's lock, as the user's approval compares and
  // forgets (forgetAgentAddedServerDefinedAs): an approval of the former definition can then
  // never take away the mark of the agent's new one.
  withFileLock(routerConfigURL(), [&] { markAndChangeAsAgent(name, host, change); });
}

void StoreManager::markAndChangeAsAgent(const std::string& name,
                                        const std::optional<std::string>& host,
                                        const std::function<bool()>& change) const {
  const bool wasMarked = readAgentAddedServers().contains(name);
  recordAgentAddedServer(name, host);
  const auto takeBack = [&] {
    if (wasMarked) return;
    try {
      forgetAgentAddedServer(name);
    } catch (const std::exception& error) {
      mcpLog("[StoreManager] Couldn't take back the agent's mark of a server it did not change: " +
             std::string(error.what()));
    }
  };
  bool changed = false;
  try {
    changed = change();
  } catch (...) {
    takeBack();
    throw;
  }
  if (!changed) takeBack();
}

bool StoreManager::forgetAgentAddedServerDefinedAs(const std::string& name,
                                                   const std::string& digest) const {
  // Compared and forgotten under the lock every change of the definition holds, an agent's
  // included (changeServerAsAgent): no change lands between the two.
  return withFileLock(routerConfigURL(), [&] {
    const std::optional<ServerInfo> current = resolveServer(name);
    if (!current || definitionDigest(*current) != digest) return false;
    forgetAgentAddedServer(name);
    return true;
  });
}

std::map<std::string, std::string> StoreManager::readAgentAddedServersOrThrow() const {
  const std::filesystem::path file = agentAddedServersURL();
  try {
    return currentMarks(*this);
  } catch (const std::exception& error) {
    throw FileError(file.string() + " cannot be read (" + error.what() + ")");
  }
}

std::map<std::string, std::string> StoreManager::readAgentAddedServers() const {
  try {
    return currentMarks(*this);
  } catch (const std::exception& error) {
    mcpLog(std::string("[StoreManager] Failed to read agent_added_servers.json: ") + error.what());
    return {};
  }
}

}  // namespace varno
