/*
 * Remembers, per server name, what the registry knows about an installed server, and keeps that in
 * memory and in a JSON file. Changes to an entry go through store(), which saves and then notifies
 * the observers. refresh() works through a list of servers one request at a time: linked servers
 * get a version check, unlinked ones a single attempt to find their registry entry or a variant by
 * the same publisher. Requests run through work_, whose second function receives the result,
 * updates the catalog and starts the next step.
 */
#include "Managers/Registry/ServerCatalog.hpp"

#include <charconv>
#include <stdexcept>

#include "Support/UrlText.hpp"
#include "Managers/Support/ApplicationSupportFolder.hpp"
#include "Support/ReferenceDate.hpp"
#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "QuorlMCPStore/Records/RecordCoding.hpp"
#include "QuorlMCPStore/Records/RecordDecodeError.hpp"

namespace fs = std::filesystem;
#include "QuorlMCPStore/Text/UnicodeText.hpp"

namespace varno {
namespace {

// Set by configureShared(), which has to run before the first shared(). Kept as a bare pointer, so
// the dispatcher must outlive the catalog.
Dispatcher* serverCatalogDispatcher = nullptr;

// The numbers of a version text (see isNewer).
std::vector<std::int64_t> versionNumbers(std::string_view text) {
  while (!text.empty() && (text.front() == 'v' || text.front() == 'V')) text.remove_prefix(1);
  // Pieces between dots, read up to their first non-digit: "v1.2.3-beta" gives 1, 2, 3. Empty
  // pieces are dropped, so "1..2" gives 1, 2.
  std::vector<std::int64_t> numbers;
  std::size_t start = 0;
  while (start <= text.size()) {
    const auto dot = text.find('.', start);
    const auto end = dot == std::string_view::npos ? text.size() : dot;
    if (end > start) {
      const auto piece = text.substr(start, end - start);
      std::int64_t number = 0;
      const auto [stop, error] = std::from_chars(piece.data(), piece.data() + piece.size(), number);
      // No leading digits, a value beyond the integers, or digits of another script read as 0.
      const bool foreignDigit =
          stop != piece.data() + piece.size() && static_cast<unsigned char>(*stop) >= 0x80;
      // A piece that yields no number still takes its place as 0, so the numbers after it keep
      // their positions: "1.x.4" gives 1, 0, 4.
      numbers.push_back(error == std::errc() && !foreignDigit ? number : 0);
    }
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return numbers;
}

}  // namespace

// One call of refresh(): its list and how far it got.
struct ServerCatalog::Refresh {
  // Shared by the steps of one refresh; `next` is the index of the first server not yet taken up.
  std::vector<MCPServer> servers;
  std::size_t next = 0;
};

AnyCodable ServerCatalog::Meta::toJson() const {
  AnyCodable json = AnyCodable::object();
  coding::putIfPresent(json, "registryName", registryName);
  coding::putIfPresent(json, "author", author);
  coding::putIfPresent(json, "iconURL", iconURL);
  coding::putIfPresent(json, "installedVersion", installedVersion);
  coding::putIfPresent(json, "latestVersion", latestVersion);
  if (lastChecked) json["lastChecked"] = referenceDate::secondsSinceReference(*lastChecked);
  coding::putIfPresent(json, "variantNote", variantNote);
  return json;
}

ServerCatalog::Meta ServerCatalog::Meta::fromJson(const AnyCodable& json, std::string_view path) {
  using namespace coding;
  requireObject(json, path);
  Meta meta;
  meta.registryName = optionalString(json, "registryName", path);
  meta.author = optionalString(json, "author", path);
  meta.iconURL = optionalString(json, "iconURL", path);
  meta.installedVersion = optionalString(json, "installedVersion", path);
  meta.latestVersion = optionalString(json, "latestVersion", path);
  // A missing date is accepted and means the server was not checked yet; a value that is no date
  // fails the entry.
  if (const auto* checked = optionalMember(json, "lastChecked")) {
    meta.lastChecked = checked->is_number()
                           ? referenceDate::fromSecondsSinceReference(checked->get<double>())
                           : std::nullopt;
    if (!meta.lastChecked) throw RecordDecodeError(memberPath(path, "lastChecked") + " is no date");
  }
  meta.variantNote = optionalString(json, "variantNote", path);
  return meta;
}

ServerCatalog::ServerCatalog(fs::path fileURL, RegistryClient& registry, Dispatcher& dispatcher,
                             Clock now)
    : fileURL_(std::move(fileURL)),
      registry_(registry),
      now_(now ? std::move(now) : Clock([] { return std::chrono::system_clock::now(); })),
      work_(dispatcher) {
  // Loaded during construction, so the first lookup already sees the saved entries.
  load();
}

void ServerCatalog::configureShared(Dispatcher& dispatcher) {
  serverCatalogDispatcher = &dispatcher;
}

ServerCatalog& ServerCatalog::shared() {
  if (!serverCatalogDispatcher) {
    throw std::logic_error("ServerCatalog::configureShared must be called before shared()");
  }
  static ServerCatalog catalog(applicationSupportFolder() / "installed-meta.json",
                               RegistryClient::shared(), *serverCatalogDispatcher);
  return catalog;
}

void ServerCatalog::load() {
  try {
    const auto text = readFileIfExists(fileURL_);
    if (!text) return;
    const AnyCodable json = parseJson(*text);
    coding::requireObject(json, "");
    std::map<std::string, Meta> metas;
    // Decoded into a separate map and moved over once every entry has succeeded; one bad entry
    // leaves metas_ as it was instead of partly filled.
    for (const auto& [name, value] : json.items()) metas.emplace(name, Meta::fromJson(value, name));
    metas_ = std::move(metas);
  } catch (const std::exception&) {
    // An unreadable catalog starts empty; the next save replaces the file.
  }
}

void ServerCatalog::save() {
  AnyCodable json = AnyCodable::object();
  for (const auto& [name, meta] : metas_) json[name] = meta.toJson();
  try {
    fs::create_directories(fileURL_.parent_path());
    writeFileAtomically(fileURL_, json.dump());
  } catch (const std::exception&) {
    // The catalog in memory stays as changed; the next save writes it.
  }
}

// The order matters: observers are told last, so what they read back is the new entry. A failed
// write does not stop the notification, since save() swallows it.
void ServerCatalog::store(const std::string& name, const Meta& meta) {
  metas_[name] = meta;
  save();
  observers_.notify();
}

std::optional<ServerCatalog::Meta> ServerCatalog::meta(const std::string& name) const {
  const auto found = metas_.find(name);
  if (found == metas_.end()) return std::nullopt;
  return found->second;
}

// Derived from the server's own configuration, without a request. A server marked remote but
// lacking an address is judged by its command and arguments.
ServerIdentity ServerCatalog::identity(const MCPServer& server) const {
  if (server.isRemote && server.url)
    return ServerIdentity::remote(*server.url, registry_.endpoints());
  return ServerIdentity::local(server.command, server.args, registry_.endpoints());
}

std::optional<std::string> ServerCatalog::iconURL(const MCPServer& server) const {
  // A recorded icon address that does not parse is ignored in favour of the derived one.
  if (const auto entry = meta(server.name);
      entry && entry->iconURL && urlText::parse(*entry->iconURL)) {
    return entry->iconURL;
  }
  return identity(server).iconURL;
}

std::optional<std::string> ServerCatalog::author(const MCPServer& server) const {
  if (const auto entry = meta(server.name); entry && entry->author) return entry->author;
  return identity(server).author;
}

void ServerCatalog::recordInstall(const std::string& name, const RegistryServer& server) {
  // Starts from the existing entry, so the fields not set here, such as lastChecked, survive a
  // reinstall.
  Meta entry = meta(name).value_or(Meta{});
  entry.registryName = server.name;
  entry.author = server.author;
  entry.iconURL = server.iconURL;
  entry.installedVersion = server.version;
  store(name, entry);
}

void ServerCatalog::refresh(std::vector<MCPServer> servers, bool listIsComplete) {
  // Entries of servers no longer listed are dropped here. With a partial list this would delete
  // the entries of servers that merely were not passed, hence the flag.
  if (listIsComplete) {
    std::set<std::string> names;
    for (const auto& server : servers) names.insert(server.name);
    const auto before = metas_.size();
    std::erase_if(metas_, [&](const auto& item) { return !names.contains(item.first); });
    // Erasing can only shrink the map, so an equal size means nothing changed and neither a write
    // nor a notification is due.
    if (metas_.size() != before) {
      save();
      observers_.notify();
    }
  }
  // Each call has its own list and position, held by a shared pointer so they live on in the
  // pending callbacks after this function returns.
  continueRefresh(std::make_shared<Refresh>(Refresh{std::move(servers), 0}));
}

// Runs until one server needs a request, starts it and returns; the request's callback calls this
// function again. Servers that need no request are passed within the loop, so a long list of them
// adds no call depth.
void ServerCatalog::continueRefresh(const std::shared_ptr<Refresh>& refresh) {
  while (refresh->next < refresh->servers.size()) {
    // Advanced before the request is made, so the callback goes on with the following server even
    // when this one failed.
    const MCPServer server = refresh->servers[refresh->next++];
    const auto entry = meta(server.name);
    if (entry && entry->registryName) {
      // Due when never checked or when the last check is more than checkTTL ago.
      const bool stale = !entry->lastChecked || now_() - *entry->lastChecked > checkTTL;
      if (!stale) continue;
      // The request function captures the registry and a copy of the name, not the catalog; metas_
      // is left to the callback.
      work_.run(
          [&registry = registry_, registryName = *entry->registryName] {
            try {
              return registry.latestVersion(registryName);
            } catch (const std::exception&) {
              return std::optional<std::string>();
            }
          },
          [this, refresh, name = server.name](std::optional<std::string> version) {
            // No version, whether from a failed request or an unlisted name, leaves lastChecked
            // untouched, so the next refresh asks again.
            if (version) {
              // Read afresh instead of using `entry`, because recordInstall() may have changed it
              // while the request ran.
              Meta current = meta(name).value_or(Meta{});
              current.latestVersion = version;
              current.lastChecked = now_();
              store(name, current);
            }
            continueRefresh(refresh);
          });
      return;
    }
    if (triedMatch_.contains(server.name)) continue;
    // Marked before the request, so another refresh passes this name over while it is under way,
    // and a failed attempt is not repeated by later ones.
    triedMatch_.insert(server.name);
    const ServerIdentity found = identity(server);
    struct Outcome {
      std::optional<RegistryServer> match;
      std::optional<RegistryServer> variant;
    };
    work_.run(
        [&registry = registry_, found, isRemote = server.isRemote] {
          Outcome outcome;
          try {
            // The host decides when there is one, otherwise the package. With neither, no match is
            // asked for.
            if (found.host) {
              outcome.match = registry.findInstalled(std::nullopt, found.host);
            } else if (found.packageIdentifier) {
              outcome.match = registry.findInstalled(found.packageIdentifier, std::nullopt);
            }
          } catch (const std::exception&) {
            // A failed request counts as no match.
          }
          // Tried after a failed request as well as after a search that found nothing.
          if (!outcome.match) outcome.variant = findVariant(registry, isRemote, found);
          return outcome;
        },
        [this, refresh, name = server.name](Outcome outcome) {
          // With neither result the entry is not touched, and nothing is saved or notified.
          if (outcome.match || outcome.variant) {
            Meta current = meta(name).value_or(Meta{});
            if (const auto& match = outcome.match) {
              current.registryName = match->name;
              current.author = match->author;
              current.iconURL = match->iconURL;
              // An exact match makes an earlier hint about a variant obsolete.
              current.variantNote.reset();
              // An unknown installed version is taken to be the current one. If the match is
              // 1.4.0, both versions become 1.4.0 and no update shows until a later check brings,
              // say, 1.5.0.
              if (!current.installedVersion) current.installedVersion = match->version;
              current.latestVersion = match->version;
              current.lastChecked = now_();
            } else {
              // Borrows the variant's author and icon but leaves registryName alone: the variant
              // is a different offering, and linking it would make later version checks follow the
              // wrong server.
              current.author = outcome.variant->author;
              current.iconURL = outcome.variant->iconURL;
              current.variantNote = variantNote(*outcome.variant);
            }
            store(name, current);
          }
          continueRefresh(refresh);
        });
    return;
  }
}

std::optional<RegistryServer> ServerCatalog::findVariant(RegistryClient& registry, bool isRemote,
                                                         const ServerIdentity& identity) {
  // The author is both the search word and the test of the results, so without one there is
  // nothing to look for.
  if (!identity.author) return std::nullopt;
  std::vector<RegistryServer> results;
  try {
    results = registry.searchBrand(*identity.author);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  const auto publisher = unicodeLowercase(*identity.author);
  for (auto& candidate : results) {
    // Takes the first result by the same publisher, letter case aside, that can be installed or
    // reached and is of the other kind: for a local server (isRemote false) one that is remote
    // only, for a remote server one that is not.
    if (unicodeLowercase(candidate.author) == publisher &&
        (candidate.package || candidate.remote) && candidate.isRemoteOnly != isRemote) {
      return std::move(candidate);
    }
  }
  return std::nullopt;
}

std::string ServerCatalog::variantNote(const RegistryServer& variant) {
  return (variant.isRemoteOnly ? "A hosted (remote) version of "
                               : "A local (installable) version of ") +
         variant.author + " is in the registry.";
}

// Compares number by number, where text order would fail: "1.10.0" is newer than "1.9.0" because
// 10 > 9. Missing numbers count as 0, so "1.2" and "1.2.0" are equal and neither is newer.
bool ServerCatalog::isNewer(const std::string& a, const std::string& b) {
  const auto left = versionNumbers(a);
  const auto right = versionNumbers(b);
  for (std::size_t i = 0; i < std::max(left.size(), right.size()); ++i) {
    const std::int64_t x = i < left.size() ? left[i] : 0;
    const std::int64_t y = i < right.size() ? right[i] : 0;
    // The first difference decides; later numbers no longer matter.
    if (x != y) return x > y;
  }
  return false;
}

}  // namespace varno
