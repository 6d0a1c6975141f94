/*
 * Runs tool harvests, keeps what each one taught about a server, and derives from it the state,
 * errors, secrets and tools shown for that server. A harvest starts in harvestTools, passes
 * through work_ to finishHarvest and ends in recordHarvest, which fills the attempted, error and
 * refused-credential records that discoveryState and harvestError read. A version number per
 * server name ties an outcome to the definition it was started for: forgetRedefined raises it, and
 * an outcome carrying an older number is dropped. The secret and variable queries work on
 * lastLoadedConfig_ and answer empty or false until a configuration is loaded. Apart from this,
 * readSchemaFolder turns cached schema files into tools and a token total.
 */
#include <algorithm>

#include "Managers/Servers/MCPServerManager.hpp"
#include "Managers/Vault/VaultFeature.hpp"
#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "QuorlMCPStore/Files/PathComponent.hpp"
#include "QuorlMCPStore/Process/WorkCounters.hpp"
#include "QuorlMCPStore/Text/EnvironmentReference.hpp"
#include "QuorlMCPStore/Text/GraphemeClusters.hpp"

namespace fs = std::filesystem;

namespace varno {
namespace {

constexpr std::string_view kVaultMarker = "${vault:";

// The folder's entries in listing order (hidden ones included); nullopt when it cannot be
// listed.
std::optional<std::vector<fs::path>> folderEntries(const fs::path& folder) {
  std::vector<fs::path> entries;
  std::error_code error;
  fs::directory_iterator it(folder, error);
  if (error) return std::nullopt;
  for (fs::directory_iterator end; it != end; it.increment(error)) {
    if (error) return std::nullopt;
    entries.push_back(it->path());
  }
  return entries;
}

// Turns a thrown read error into nullopt, so readSchemaFolder can pass over one unreadable file
// and still count the rest of the folder.
std::optional<std::string> utf8Text(const fs::path& file) {
  try {
    return readUtf8File(file);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Words are the non-empty pieces between spaces; line breaks and tabs do not separate them.
std::int64_t spaceSeparatedWords(std::string_view text) {
  std::int64_t words = 0;
  // A word counts at its first character after a space or the start, so a run of spaces adds
  // nothing. "a  b" gives 2, and two words joined only by a tab give 1.
  bool inWord = false;
  for (const char c : text) {
    if (c == ' ') {
      inWord = false;
    } else if (!inWord) {
      inWord = true;
      ++words;
    }
  }
  return words;
}

// A schema text costs a third of its characters; a prose text the mean of a character and a
// word estimate.
std::int64_t textTokens(const std::string& text, bool isSchema) {
  if (text.empty()) return 0;
  const std::int64_t characters = characterCount(text);
  if (isSchema) return characters / 3;
  // Both divisions drop their fraction. A prose text of 40 characters and 7 words gives 10 by
  // characters and 9 by words (7 / 0.75 = 9.33), so (10 + 9) / 2 = 9; the same 40 characters as a
  // schema give 13.
  const auto wordTokens =
      static_cast<std::int64_t>(static_cast<double>(spaceSeparatedWords(text)) / 0.75);
  return (characters / 4 + wordTokens) / 2;
}

// Every text of an entry a reference may stand in: its arguments, its env and header values and
// its url.
std::vector<std::string> referenceTexts(const MCPServerJSON& entry) {
  std::vector<std::string> texts = entry.args.value_or(std::vector<std::string>{});
  // Walks pointers to the two optional maps, so neither map is copied for the loop. Only the
  // values are collected; a reference written in a key is not found.
  for (const auto* values : {&entry.env, &entry.headers}) {
    if (!*values) continue;
    for (const auto& [key, value] : **values) texts.push_back(value);
  }
  if (entry.url) texts.push_back(*entry.url);
  return texts;
}

}  // namespace

// Takes the definition version before the work starts. If the server is redefined while the
// harvest runs, finishHarvest gets the old number and the outcome is not credited to the new
// definition.
void MCPServerManager::harvestTools(const std::string& name) {
  const std::uint64_t version = definitionVersion(name);
  harvesting_.insert(name);
  observers_.notify();
  // The first callable owns copies of the name and of harvest_ and touches no member. Its result
  // goes to the second one, which alone changes the manager's records.
  work_.run(
      [name, harvest = harvest_]() -> std::optional<std::vector<HarvestResult>> {
        try {
          return harvest(name);
        } catch (const std::exception&) {
          // An unknown name throws: the harvest then counts as attempted without a result.
          return std::nullopt;
        }
      },
      [this, name, version](const std::optional<std::vector<HarvestResult>>& results) {
        finishHarvest(name, version, results);
      });
}

void MCPServerManager::finishHarvest(const std::string& name, std::uint64_t startedAtVersion,
                                     const std::optional<std::vector<HarvestResult>>& results) {
  // Only the first result is recorded. No result or an empty list marks the server as attempted
  // and leaves an earlier error as it was, unless the definition changed meanwhile.
  if (results && !results->empty()) {
    recordHarvest(results->front(), startedAtVersion);
  } else if (startedAtVersion == definitionVersion(name)) {
    harvestAttempted_.insert(name);
  }
  // The outcome is stored before the reload, so anything that asks discoveryState from here on
  // already sees it.
  loadServers();
  // With two harvests of one server running, the first to end clears the flag.
  harvesting_.erase(name);
  observers_.notify();
}

// A name never redefined has no map entry and reads as 0; the first increment in forgetRedefined
// creates the entry and makes it 1.
std::uint64_t MCPServerManager::definitionVersion(const std::string& name) const {
  const auto found = definitionVersions_.find(name);
  return found == definitionVersions_.end() ? 0 : found->second;
}

void MCPServerManager::forgetRedefined(const RouterConfigJSON& loaded) {
  // The first load has nothing to compare with; what was recorded before it stays.
  if (!lastLoadedConfig_) return;
  // Must run while lastLoadedConfig_ still holds the previous configuration, or every server would
  // be compared with itself. A server missing from the new configuration is not visited; its
  // records are cleared when the name turns up again, since it then has no predecessor.
  for (const auto& [name, now] : loaded.mcpServers) {
    const auto before = lastLoadedConfig_->mcpServers.find(name);
    if (before != lastLoadedConfig_->mcpServers.end() &&
        now.serverEntry().reachesSameServer(before->second.serverEntry())) {
      continue;
    }
    // Another folder, command or address, or a server added again under a former name: no
    // connection stands behind the former outcome, so the server reads as not activated until
    // it is reached again.
    ++definitionVersions_[name];
    harvestAttempted_.erase(name);
    lastHarvestError_.erase(name);
    refusedCredential_.erase(name);
  }
}

void MCPServerManager::recordHarvest(const HarvestResult& result,
                                     std::optional<std::uint64_t> startedAtVersion) {
  // A caller that passes no version has its result recorded whatever the definition is now. With
  // one, a harvest begun at version 2 is dropped once the name stands at 3.
  if (startedAtVersion && *startedAtVersion != definitionVersion(result.server)) return;
  harvestAttempted_.insert(result.server);
  // refusedCredential_ moves together with lastHarvestError_, so a name stands in it only while it
  // has an error. A failure without an error text changes neither and just counts as an attempt.
  if (result.ok) {
    lastHarvestError_.erase(result.server);
    refusedCredential_.erase(result.server);
  } else if (result.error) {
    lastHarvestError_[result.server] = *result.error;
    if (result.credentialRefused) {
      refusedCredential_.insert(result.server);
    } else {
      refusedCredential_.erase(result.server);
    }
  }
  observers_.notify();
}

DiscoveryState MCPServerManager::discoveryState(const MCPServer& server,
                                                std::int64_t toolCount) const {
  // Known tools outweigh any failure: a server with at least one tool is available even if its
  // last harvest went wrong.
  if (toolCount > 0) return DiscoveryState::available;
  DiscoveryState::Signals signals;
  signals.toolCount = toolCount;
  signals.harvestError = harvestError(server.name);
  const auto learned = learnedFailures_.find(server.name);
  // The manager's own error comes before a learned failure, in the same order as in harvestError.
  // Otherwise the error text could come from one failure and the refusal flag from another.
  const bool ownError = lastHarvestError_.contains(server.name);
  signals.attempted = harvestAttempted_.contains(server.name) || learned != learnedFailures_.end();
  // Whether a credential was refused is a fact of the failure, never read from its words.
  signals.credentialRefused =
      ownError ? refusedCredential_.contains(server.name)
               : learned != learnedFailures_.end() && learned->second.credentialRefused;
  // A learned failure that asked for authorization counts like a missing secret, but only while no
  // error of the manager's own stands.
  signals.hasUnresolvedSecret =
      hasUnresolvedSecret(server.name) || (!ownError && learned != learnedFailures_.end() &&
                                           learned->second.state == DiscoveryState::needsAuth);
  return DiscoveryState::classify(signals);
}

std::optional<std::string> MCPServerManager::harvestError(const std::string& name) const {
  if (const auto error = lastHarvestError_.find(name); error != lastHarvestError_.end()) {
    return error->second;
  }
  if (const auto learned = learnedFailures_.find(name); learned != learnedFailures_.end()) {
    return learned->second.reason;
  }
  return std::nullopt;
}

// An empty answer can mean that no configuration is loaded, that the name is unknown, or that
// unsetNames found nothing.
std::vector<std::string> MCPServerManager::agentEnvironmentVariables(
    const std::string& name) const {
  if (!lastLoadedConfig_) return {};
  const auto found = lastLoadedConfig_->mcpServers.find(name);
  if (found == lastLoadedConfig_->mcpServers.end()) return {};
  return EnvironmentReference::unsetNames(referenceTexts(found->second));
}

// Answers only while the vault feature is off. Arguments are not searched here, unlike in
// serversUsingSecret.
std::vector<std::string> MCPServerManager::unreadableVaultSecrets(const std::string& name) const {
  if (!lastLoadedConfig_ || VaultFeature::isEnabled(defaults_)) return {};
  const auto found = lastLoadedConfig_->mcpServers.find(name);
  if (found == lastLoadedConfig_->mcpServers.end()) return {};
  const auto& entry = found->second;
  std::vector<std::string> texts;
  for (const auto* values : {&entry.env, &entry.headers}) {
    if (!*values) continue;
    for (const auto& [key, value] : **values) texts.push_back(value);
  }
  if (entry.url) texts.push_back(*entry.url);
  std::vector<std::string> names;
  for (const auto& text : texts) {
    for (auto& secret : vaultRefNames(text)) {
      // The linear search keeps the names in order of first appearance (env, headers, then url)
      // and lists a secret used twice once.
      if (std::find(names.begin(), names.end(), secret) == names.end()) {
        names.push_back(std::move(secret));
      }
    }
  }
  return names;
}

std::vector<std::string> MCPServerManager::serversUsingSecret(const std::string& secret) const {
  std::vector<std::string> users;
  if (!lastLoadedConfig_) return users;
  for (const auto& [name, entry] : lastLoadedConfig_->mcpServers) {
    const std::vector<std::string> texts = referenceTexts(entry);
    // Whole names are compared, so asking for "KEY" does not report a server that refers to
    // "${vault:KEY2}".
    const bool uses = std::any_of(texts.begin(), texts.end(), [&](const std::string& text) {
      const auto names = vaultRefNames(text);
      return std::find(names.begin(), names.end(), secret) != names.end();
    });
    if (uses) users.push_back(name);
  }
  return users;
}

std::vector<std::string> MCPServerManager::switchedOffTools(const std::string& name) const {
  const auto found = switchedOffTools_.find(name);
  return found == switchedOffTools_.end() ? std::vector<std::string>{} : found->second;
}

void MCPServerManager::followVault(VaultManager* vault) {
  // The token belongs to the vault followed so far, so the observer is removed before the pointer
  // changes. That vault is dereferenced here and must still exist; passing null stops following.
  if (followedVault_) followedVault_->observers.remove(followedVaultToken_);
  followedVault_ = vault;
  vaultSecrets_ = vault;
  if (vault) followedVaultToken_ = vault->observers.add([this] { observers_.notify(); });
  observers_.notify();
}

bool MCPServerManager::hasUnresolvedSecret(const std::string& name) const {
  if (!lastLoadedConfig_) return false;
  const auto found = lastLoadedConfig_->mcpServers.find(name);
  if (found == lastLoadedConfig_->mcpServers.end()) return false;
  const auto& entry = found->second;
  for (const auto* values : {&entry.env, &entry.headers}) {
    if (!*values) continue;
    for (const auto& [key, value] : **values) {
      for (const auto& secret : vaultRefNames(value)) {
        // While the vault is off no reference can be resolved.
        if (!VaultFeature::isEnabled(defaults_)) return true;
        // With the feature on but no vault followed, any reference counts as unresolved. One
        // missing secret is enough.
        if (!vaultSecrets_ || !vaultSecrets_->containsSecret(secret)) return true;
      }
    }
  }
  return false;
}

// Collects names in text order, duplicates included. In "a${vault:K}b" the marker is at 1, the
// name starts at 9, the brace is at 10 and the search resumes at 11. A marker without a closing
// brace ends the scan but keeps the names found before it.
std::vector<std::string> MCPServerManager::vaultRefNames(std::string_view text) {
  std::vector<std::string> names;
  std::size_t position = 0;
  while (true) {
    const auto marker = text.find(kVaultMarker, position);
    if (marker == std::string_view::npos) break;
    const auto start = marker + kVaultMarker.size();
    const auto close = text.find('}', start);
    if (close == std::string_view::npos) break;
    names.emplace_back(text.substr(start, close - start));
    position = close + 1;
  }
  return names;
}

std::optional<fs::path> MCPServerManager::schemaDirectory(const std::string& name) const {
  // The name comes from the configuration file; only a plain component may pick a folder.
  if (!isPlainPathComponent(name)) return std::nullopt;
  std::error_code error;
  // The store's own folder wins over the legacy one. A lookup error counts as not existing, so it
  // leads to the next candidate instead of an exception.
  if (auto cached = store_.schemaDirURL(name); fs::exists(cached, error)) return cached;
  if (auto legacy = home_ / ".gemini/antigravity/mcp" / name; fs::exists(legacy, error)) {
    return legacy;
  }
  return std::nullopt;
}

std::int64_t MCPServerManager::readSchemaFolder(const std::string& name, const ServerEntry& entry,
                                                std::vector<IndexableTool>* tools,
                                                std::vector<std::string>& switchedOff) const {
  // Returns the token total; with a null tools pointer it only counts. Names are appended to
  // switchedOff, which is not cleared first.
  const auto folder = schemaDirectory(name);
  if (!folder) return 0;
  // Tools learned from another definition under this name are not this server's.
  if (!store_.toolCacheFits(ServerInfo::from(name, entry))) return 0;
  const auto entries = folderEntries(*folder);
  if (!entries) return 0;
  std::int64_t total = 0;
  for (const auto& file : *entries) {
    const auto extension = file.extension();
    if (extension != ".json" && extension != ".md" && extension != ".txt") continue;
    WorkCounters::countCachedToolFileRead();
    const auto text = utf8Text(file);
    if (!text) continue;
    AnyCodable schema;
    if (extension == ".json") {
      try {
        schema = parseJson(*text);
      } catch (const std::exception&) {
        // Broken JSON becomes a null value: its text still adds to the total below, but it yields
        // no tool.
        schema = AnyCodable();
      }
      const auto toolName = schema.is_object() ? schema.find("name") : schema.end();
      // What the agents are never offered costs them nothing and cannot be tried out.
      if (schema.is_object() && toolName != schema.end() && toolName->is_string() &&
          entry.isToolSwitchedOff(toolName->get<std::string>())) {
        switchedOff.push_back(toolName->get<std::string>());
        continue;
      }
    }
    // Counted before the checks on name and description, so a schema lacking either still costs
    // its tokens. Markdown and plain text files end here.
    total += textTokens(*text, extension == ".json");
    if (!tools || extension != ".json") continue;
    if (!schema.is_object()) continue;
    const auto toolName = schema.find("name");
    const auto description = schema.find("description");
    if (toolName == schema.end() || !toolName->is_string() || description == schema.end() ||
        !description->is_string()) {
      continue;
    }
    // The tool's cost covers the whole schema text, by the same third that textTokens uses: 900
    // characters make 300.
    tools->emplace_back(toolName->get<std::string>(), description->get<std::string>(), name, *text,
                        characterCount(*text) / 3);
  }
  return total;
}

void MCPServerManager::publishTools(std::vector<IndexableTool> tools) {
  // The lambda owns the list and is mutable because it sorts that list and then moves it into
  // allTools_.
  work_.later([this, tools = std::move(tools)]() mutable {
    // Tools of the same name from different servers keep the order they came in. Names compare by
    // character code, so "Zoom" sorts before "add".
    std::stable_sort(
        tools.begin(), tools.end(),
        [](const IndexableTool& a, const IndexableTool& b) { return a.name < b.name; });
    allTools_ = std::move(tools);
    observers_.notify();
  });
}

}  // namespace varno
