#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Managers/Registry/RegistryClient.hpp"
#include "Managers/Support/BackgroundWork.hpp"
#include "Managers/Support/ObserverList.hpp"
#include "Models/MCPServer.hpp"
#include "Models/ServerIdentity.hpp"
#include "VarnoControlPlane/Dispatcher.hpp"

namespace varno {

// What the public MCP registry says about the installed servers: under which registry name a
// server is published, who publishes it, its icon, the version installed and the newest one,
// and a note when the registry offers the other kind (hosted or installable) of the same
// publisher's server. Metadata only: it never changes router_config.json. Kept in
// installed-meta.json in the application's support folder, compact, rewritten whole after every
// change (write errors ignored).
//
// Belongs to the main thread. Registry requests run on worker threads, one server after
// another; each result is applied on the main thread, to the entry as it stands then, before
// the next server is looked at.
class ServerCatalog {
 public:
  struct Meta {
    std::optional<std::string> registryName;
    std::optional<std::string> author;
    std::optional<std::string> iconURL;
    std::optional<std::string> installedVersion;
    std::optional<std::string> latestVersion;
    std::optional<std::chrono::system_clock::time_point> lastChecked;
    std::optional<std::string> variantNote;

    bool operator==(const Meta&) const = default;

    // lastChecked as seconds since 2001-01-01 UTC; absent members left out. Reading accepts
    // any subset and throws RecordDecodeError for a member of the wrong type.
    AnyCodable toJson() const;
    static Meta fromJson(const AnyCodable& json, std::string_view path = "");
  };

  using Clock = std::function<std::chrono::system_clock::time_point()>;

  // Age after which a matched entry's latest version is asked again (exactly this age is not
  // yet stale).
  static constexpr std::chrono::seconds checkTTL{86400};

  // Loads `fileURL` (a missing or undecodable file gives an empty catalog and stays as it is).
  ServerCatalog(std::filesystem::path fileURL, RegistryClient& registry, Dispatcher& dispatcher,
                Clock now = {});
  ServerCatalog(const ServerCatalog&) = delete;
  ServerCatalog& operator=(const ServerCatalog&) = delete;

  // The application's catalog over <support folder>/installed-meta.json and the shared
  // registry client; the application names its main-thread dispatcher once, before.
  static void configureShared(Dispatcher& dispatcher);
  static ServerCatalog& shared();

  const std::map<std::string, Meta>& metas() const { return metas_; }
  const std::filesystem::path& fileURL() const { return fileURL_; }
  std::optional<Meta> meta(const std::string& name) const;

  ObserverList::Token addObserver(ObserverList::Observer observer) {
    return observers_.add(std::move(observer));
  }
  void removeObserver(ObserverList::Token token) { observers_.remove(token); }

  // The entry's icon when it is a URL, else the server's identity's.
  std::optional<std::string> iconURL(const MCPServer& server) const;
  // The entry's author, else the server's identity's.
  std::optional<std::string> author(const MCPServer& server) const;

  // Drops the entries of servers no longer listed, then matches or re-checks the listed
  // servers one after another; returns at once. Pass `listIsComplete` false while the server
  // list's last load failed: its empty list must not empty the catalog.
  void refresh(std::vector<MCPServer> servers, bool listIsComplete = true);

  // Records a server just installed from the registry under the name it was installed with.
  void recordInstall(const std::string& name, const RegistryServer& server);

  // Whether version text `a` is newer than `b`: leading "v"s dropped, numbers compared piece by
  // piece (split at "."; empty pieces dropped; a piece counts by its leading digits).
  static bool isNewer(const std::string& a, const std::string& b);

  // The registry's other kind of the same publisher's server, for a server that the registry
  // does not list as such; and the note that tells of it.
  static std::optional<RegistryServer> findVariant(RegistryClient& registry, bool isRemote,
                                                   const ServerIdentity& identity);
  static std::string variantNote(const RegistryServer& variant);

  // Blocks until the requests in flight have handed over their results (which then wait on
  // the dispatcher); whether any request is in flight.
  void waitForRequests() { work_.waitForWorkers(); }
  bool isRequesting() const { return work_.busy(); }

 private:
  struct Refresh;

  void load();
  void save();
  void store(const std::string& name, const Meta& meta);
  ServerIdentity identity(const MCPServer& server) const;
  void continueRefresh(const std::shared_ptr<Refresh>& refresh);

  std::filesystem::path fileURL_;
  RegistryClient& registry_;
  Clock now_;
  std::map<std::string, Meta> metas_;
  std::set<std::string> triedMatch_;
  ObserverList observers_;
  // Last, so its workers are joined before anything they report to goes away.
  BackgroundWork work_;
};

}  // namespace varno
