#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "QuorlMCPStore/Ranking/IndexableToolRecord.hpp"
#include "QuorlMCPStore/Records/AnyCodable.hpp"
#include "QuorlMCPStore/Records/DiscoveryRecord.hpp"
#include "QuorlMCPStore/Records/ExposureMode.hpp"
#include "QuorlMCPStore/Records/RouterConfig.hpp"
#include "QuorlMCPStore/Records/ServerEntry.hpp"
#include "QuorlMCPStore/Records/ServerInfo.hpp"
#include "QuorlMCPStore/Records/ToolDefinition.hpp"
#include "QuorlMCPStore/Records/ToolOverride.hpp"
#include "QuorlMCPStore/Records/WithheldVariables.hpp"
#include "QuorlMCPStore/SkillsRules/RuleEditor.hpp"
#include "QuorlMCPStore/SkillsRules/RuleInfo.hpp"
#include "QuorlMCPStore/SkillsRules/RuleState.hpp"
#include "QuorlMCPStore/SkillsRules/Skill.hpp"
#include "QuorlMCPStore/Store/EntryChange.hpp"
#include "QuorlMCPStore/Store/StoreFileLock.hpp"

namespace varno {

// The one accessor of the shared store (~/.agent or AGENT_HOME). The store is plain files
// shared by several processes, so a handle keeps nothing but its root: every operation reads
// what it needs from disk again and every change replaces a whole file atomically. A handle
// may be used from several threads; within one process, each read-modify-write of a file runs
// under that file's lock, so two writers never lose each other's change.
//
// Listings are sorted by name in code-point order (case-sensitive, no locale, stable).
class StoreManager {
 public:
  // A namespace as the store lists it.
  struct NamespaceInfo {
    std::string name;
    std::vector<std::string> servers;  // in the stored order
    std::optional<std::string> description;

    const std::string& id() const { return name; }
    bool operator==(const NamespaceInfo&) const = default;
  };

  // A skill file split into its header keys (lower-cased) and its body.
  struct SkillMetadata {
    std::map<std::string, std::string> metadata;
    std::string body;
  };

  // The root is `rootURL` when given; else AGENT_HOME when it is not blank after trimming
  // spaces and tabs (used untrimmed); else <home>/.agent. Touches no file.
  explicit StoreManager(std::optional<std::filesystem::path> rootURL = std::nullopt);

  // --- Layout -----------------------------------------------------------------------------
  const std::filesystem::path& rootURL() const { return rootURL_; }
  std::filesystem::path routerConfigURL() const { return rootURL_ / "router_config.json"; }
  std::filesystem::path skillsDirURL() const { return rootURL_ / "skills"; }
  std::filesystem::path rulesDirURL() const { return rootURL_ / "rules"; }
  std::filesystem::path rulesStateURL() const { return rootURL_ / "rules_state.json"; }
  std::filesystem::path schemasDirURL() const { return rootURL_ / "mcp" / "schemas"; }
  // The server name is used as it stands; writeToolSchemas refuses names that are not one
  // plain path component.
  std::filesystem::path schemaDirURL(const std::string& server) const {
    return schemasDirURL() / server;
  }
  // The file in a server's schema folder that names the definition its tools were learned
  // from: hidden and not *.json, so no reader takes it for a tool.
  static constexpr const char* kToolCacheDefinitionFile = ".definition";
  std::filesystem::path usageURL() const { return rootURL_ / "usage.json"; }
  // Where a deleted or replaced server, skill or rule is kept, one record file per item.
  std::filesystem::path trashDirURL() const { return rootURL_ / ".trash"; }
  // The servers whose entry an agent wrote (added, replaced, changed or switched on through the
  // management server) and the user has not made their own since, by switching the server on or
  // editing it in the application: {"<server name>": {"host": "<host>"}} for a remote, where
  // "host" is the host its url named when it was marked, and {"<server name>": {}} for a local
  // server. Every object member marks its server; other keys in it are ignored. The application
  // shows the mark, eject gives such a server no vault value, and a pulled copy arrives off.
  std::filesystem::path agentAddedServersURL() const {
    return rootURL_ / "agent_added_servers.json";
  }

  // Creates the root, skills/, rules/ and mcp/schemas/ (with parents) where nothing exists
  // yet. The first failure is thrown (std::filesystem::filesystem_error).
  void ensureScaffold() const;

  // --- Router configuration -----------------------------------------------------------------
  // Never throws: a missing file is the empty configuration; an unreadable or undecodable one
  // is logged and read as the empty configuration (see keepLastParsedRouterConfig).
  RouterConfig readRouterConfig() const;
  // For a process that serves from the configuration for long (the router): from now on, in
  // this process, a router_config.json of this store that exists but cannot be read or decoded
  // (an editor saving it in place leaves it empty or half written for a moment) reads as the
  // last configuration that it gave, rather than as the empty one, until it gives one again.
  // The first failed read of each such spell is logged, the others are not.
  void keepLastParsedRouterConfig() const;
  // Reads router_config.json: why it gave no configuration, or nullopt when it gave one (a
  // missing file gives the empty configuration). In every process, whether it keeps the last
  // parsed configuration or not.
  std::optional<std::string> routerConfigReadFailure() const;
  // What a listing answers instead of its servers when routerConfigReadFailure gave `reason`:
  // the empty configuration a failed read falls back to is not the user's, and a listing of it
  // would say the store has no servers.
  std::string routerConfigUnreadableText(const std::string& reason) const;
  // Throws the first RouterConfigError found.
  static void validateRouterConfig(const RouterConfig& config);
  // Validates, then replaces router_config.json with `config`.
  void writeRouterConfig(const RouterConfig& config) const;
  // Writes router_config.json's bytes as the user's own file (UsersFile.hpp): through a link in
  // its place, and never over a file that does not read as a configuration.
  static void writeRouterConfigFile(const std::filesystem::path& file, std::string_view bytes);
  // The same for rules_state.json, the user's only record of which rules are on: never over a
  // file that does not read as rule states.
  static void writeRulesStateFile(const std::filesystem::path& file, std::string_view bytes);
  // One locked read-modify-write of router_config.json. `change` returns false to leave the
  // file alone (e.g. an unknown name that it logged); otherwise the result is validated and
  // written. Throws FileError naming the file when it exists but cannot be read or decoded (it
  // is then left untouched), and RouterConfigError when the result does not validate.
  void updateRouterConfig(const std::function<bool(RouterConfig&)>& change) const;

  // Every mutation below reads router_config.json, changes it, validates and writes it, under
  // the file's lock. When the file exists but cannot be read or decoded, a mutation throws
  // FileError naming the file and leaves it untouched. A failed validation throws
  // RouterConfigError and writes nothing. Unknown names are logged, not thrown, where noted;
  // those mutations give whether the name was there, so a caller can report it.
  std::vector<ServerInfo> listServers() const;
  // How addServer treats an entry it replaces.
  struct AddServerOptions {
    // A stored entry that is off stays off when the new entry does not say `disabled`.
    bool keepDisabled = false;
    // Runs under the file's lock with the entry about to be replaced, before anything is
    // written; a throw stops the replace and leaves the file as it was.
    std::function<void(const ServerEntry& replaced)> beforeReplace;
  };
  // Adds or replaces; an existing entry's `tools` (with its `enabledToolsOnly`) and `exposure`
  // are kept when the new entry has none. A replaced entry that ran or reached another server
  // (see ServerEntry::reachesSameServer) takes what was learned of it along (forgetLearnedTools),
  // so the former server's tools are never offered under the new one. Runs ensureScaffold()
  // first. Gives the entry it replaced, as it was stored.
  std::optional<ServerEntry> addServer(const std::string& name, const ServerEntry& entry) const;
  std::optional<ServerEntry> addServer(const std::string& name, const ServerEntry& entry,
                                       const AddServerOptions& options) const;
  // What addServer stores when `entry` replaces `stored`: the entry, with the stored per-tool
  // switches, exposure and folder (`cwd`) where it has none, and with `keepDisabled` the stored
  // on/off state and the projects it is off in.
  static ServerEntry mergedOverStored(const ServerEntry& stored, ServerEntry entry,
                                      bool keepDisabled);
  bool setExposure(const std::string& name, ExposureMode mode) const;  // unknown: logged
  ExposureMode exposureFor(const std::string& name) const;             // never throws
  bool toggleServer(const std::string& name, bool active) const;       // unknown: logged
  // The same two changes, saying whether they changed the entry: one that finds the entry
  // already as asked (routed as none or "routed", on as no `disabled` or `false`) is unchanged,
  // and writes nothing but the default taken out.
  EntryChange changeExposure(const std::string& name, ExposureMode mode) const;
  EntryChange switchServer(const std::string& name, bool active) const;
  // Takes the server out of the configuration and out of every namespace that lists it (a
  // namespace naming a server the store lacks makes the file invalid), then forgets its failure
  // records and its agent-added mark. `beforeRemove` runs under the file's lock with the entry
  // that goes, once the changed file is known to be valid; a throw stops the remove and leaves
  // the file as it was. Every writer that
  // removes a server (the management tools, the application's delete) comes through here.
  // Unknown: logged, false.
  bool removeServer(const std::string& name,
                    const std::function<void(const ServerEntry& removed)>& beforeRemove = {}) const;

  // What the child of `serverName` is not handed of the router's environment: the variables
  // other entries name and it does not (WithheldVariables, worked out once per configuration).
  // A copy, for showing it. None when the file cannot be read. Never throws.
  std::set<std::string> variablesWithheldFrom(const std::string& serverName) const;
  // The same answered name by name, sharing the configuration's sets: what every program that
  // starts a server's child asks first, at a cost that does not grow with the store. Withholds
  // nothing when the file cannot be read. Never throws.
  WithheldVariables::ForServer variablesWithheldFor(const std::string& serverName) const;

  std::vector<NamespaceInfo> listNamespaces() const;
  void setNamespace(const std::string& name, const std::vector<std::string>& servers,
                    const std::optional<std::string>& description) const;
  void removeNamespace(const std::string& name) const;  // unknown: logged
  // All servers (sorted, disabled included) for an absent or blank namespace; else the
  // namespace's configured members, sorted. An unknown namespace throws StoreManagerError 404.
  std::vector<ServerInfo> resolveServersForNamespace(
      const std::optional<std::string>& namespaceName) const;
  // The one server of that name, disabled or not (nullopt when unknown): what
  // resolveServersForNamespace(nullopt) would list for it, without describing every server.
  std::optional<ServerInfo> resolveServer(const std::string& name) const;

  // Merges field by field into the stored override (a present field replaces, an absent one
  // keeps the stored value). Unknown server: logged.
  void setToolOverride(const std::string& server, const std::string& tool,
                       const ToolOverride& override) const;
  // Silently does nothing when there is no such override.
  void clearToolOverride(const std::string& server, const std::string& tool) const;

  // Marks one server in agentAddedServersURL(), under the file's lock: `host` for a remote,
  // nullopt for a local server. Throws FileError naming the file when it exists but does not
  // decode (it is then left untouched).
  void recordAgentAddedServer(const std::string& name,
                              const std::optional<std::string>& host) const;
  // Takes one server out of agentAddedServersURL(), under the file's lock; nothing is written
  // when the file does not name it. removeServer() does this for the server it removes.
  void forgetAgentAddedServer(const std::string& name) const;
  // The user allowed, in the application, a request of the server whose definition had the
  // digest `digest` (serverDefinitionDigest), knowing an agent wrote it: its mark goes, unless
  // the entry is no longer defined so (an agent's change since keeps it). Compares and forgets
  // under router_config.json's lock, which an agent's change holds from its mark to its write
  // (changeServerAsAgent), so no change lands between the two. Gives whether it went. Throws
  // what forgetAgentAddedServer throws.
  bool forgetAgentAddedServerDefinedAs(const std::string& name, const std::string& digest) const;
  // Marked server name to host, an empty text for a local server; empty (logged) when the file
  // is missing or cannot be read. Never throws.
  std::map<std::string, std::string> readAgentAddedServers() const;
  // The same, empty only when the file is missing: one that cannot be read or decoded throws
  // FileError naming it. For a guard, which must not take an unreadable list for an empty one.
  std::map<std::string, std::string> readAgentAddedServersOrThrow() const;
  // Where every change an agent asks of a server entry passes: the server is marked first, so
  // no moment shows the agent's entry unmarked, then `change` runs and gives whether it wrote
  // anything. A mark that was not there before is taken back when `change` wrote nothing or
  // threw (what it threw is thrown on). A mark that cannot be written throws before `change`
  // runs, so nothing an agent asks is stored unmarked. All of it under router_config.json's
  // lock (taken again by `change`'s own writes, in this thread only).
  void changeServerAsAgent(const std::string& name, const std::optional<std::string>& host,
                           const std::function<bool()>& change) const;

  // --- Tool schema cache and usage counts ----------------------------------------------------
  // Replaces the cached tool list of one server (one <sanitised name>.json per tool). Throws
  // std::invalid_argument when the server name is not one plain path component, and the
  // folder-creation or write error. For a server that offers only the tools switched on by
  // name (`enabledToolsOnly`), every listed tool without an "enabled" override is then written
  // switched off in router_config.json, so the app and an eject see it off as the router does; a
  // failure of that write is logged, not thrown.
  // `definitionDigest` (serverDefinitionDigest) names the definition the tools were learned
  // from; it is kept beside them (kToolCacheDefinitionFile), and the cache is offered only for
  // that definition. Without it the cache is written as versions before digests wrote it.
  void writeToolSchemas(const std::string& serverName, const std::vector<ToolDefinition>& tools,
                        const std::string& definitionDigest) const;
  void writeToolSchemas(const std::string& serverName,
                        const std::vector<ToolDefinition>& tools) const;
  // Whether the cached tools of a server may be offered for `server` as it is now defined: a
  // cache learned from another definition never is (a remove and an add under the same name, a
  // hand edit, another program's change). A cache written before digests were kept names no
  // definition; it is taken as the current one's, as it always was, until the server's tools
  // are learned again. Never throws: a digest that cannot be read fits nothing.
  bool toolCacheFits(const ServerInfo& server) const;
  // The digest kept with a server's cached tools; nullopt when none is kept. Read again only
  // when the file has changed. Never throws.
  std::optional<std::string> toolCacheDefinition(const std::string& serverName) const;
  // serverDefinitionDigest(server), made again only when the server's definition has changed
  // since this process last asked for it.
  std::string definitionDigest(const ServerInfo& server) const;
  // Every cached tool of every server folder, overrides applied, sorted by name; a stored
  // server's folder only when toolCacheFits. Never throws.
  std::vector<IndexableToolRecord> listIndexableTools() const;
  // The same for the folders of `servers` alone: the other folders' files are neither read nor
  // looked at, and what was read of them stays cached.
  std::vector<IndexableToolRecord> listIndexableTools(const std::set<std::string>& servers) const;
  // The counts of usage.json; empty (and logged) when it cannot be read. Never throws.
  std::map<std::string, std::int64_t> readUsage() const;
  // Adds `delta` to one count, saturating at the 64-bit limits. Never throws.
  void recordToolUse(const std::string& toolName, std::int64_t delta) const;

  // --- What programs learned about a server (mcp/discovery_state.json) -----------------------
  // Why a server could not be started or harvested, by server name, as the last program that
  // tried learned it: {"<server>": {"state": "NEEDS_AUTH", "reason": "…", "missingSecrets":
  // […]}}. A harvest that lists the server's tools, a change of its definition and its removal
  // drop its record.
  std::filesystem::path discoveryStateURL() const {
    return rootURL_ / "mcp" / "discovery_state.json";
  }
  // Replaces the server's record, under the file's lock. Never throws: a failure is logged.
  void recordDiscoveryFailure(const std::string& server, const DiscoveryRecord& record) const;
  // Drops the server's record; writes nothing when there is none. Never throws (logged).
  // A file that cannot be read is replaced by an empty one, as readDiscoveryFailures does.
  void forgetDiscoveryFailure(const std::string& server) const;
  // Every record; empty (logged) when the file cannot be read, and a member that is not a record
  // is left out. A file this version cannot read (over its size limit, not UTF-8, not a JSON
  // object) is replaced by an empty one the user alone can read: an older one may be readable
  // by all and hold what a url was filled with. Never throws. Read whole only when the file
  // changed since the last read of this process.
  std::map<std::string, DiscoveryRecord> readDiscoveryFailures() const;
  // Forgets what was learned of a server under a former definition: its cached tools (the
  // *.json files of its schema folder) and its record above. Never throws (logged).
  void forgetLearnedTools(const std::string& server) const;

  // --- Rules and skills (defined with the rules and skills code) -----------------------------
  std::map<std::string, RuleState> readRulesState() const;
  // Why rules_state.json exists and cannot be read or decoded; nullopt when it can or is
  // missing. A listing of rules then answers rulesStateUnreadableText: listRules would show
  // every rule active (as with no states), the user's switched-off ones among them.
  std::optional<std::string> rulesStateReadFailure() const;
  std::string rulesStateUnreadableText(const std::string& reason) const;
  void writeRulesState(const std::map<std::string, RuleState>& state) const;
  // Each rule under its file name as it is on disk, which another program may have made
  // without UTF-8: an answer shows it through decodeUtf8Lossy.
  std::vector<RuleInfo> listRules() const;
  static RuleEditor inferEditor(std::string_view filename);
  // The rule's text, what is not UTF-8 in it shown as U+FFFD; `filename` as the rule is named on
  // disk or as an answer showed it (ShownFileName). nullopt when there is no such rule, it
  // cannot be read, or several names not UTF-8 are shown as `filename`.
  std::optional<std::string> readRule(const std::string& filename) const;
  // The path written, or nullopt (logged) when the rule cannot be deployed.
  std::optional<std::string> deployRule(const std::string& filename,
                                        const std::string& workspaceDir, RuleEditor editor) const;
  // Each skill's text with what is not UTF-8 shown as U+FFFD; its slug is the file's stem as it
  // is on disk (an answer shows it through decodeUtf8Lossy). readSkill, readRenderedSkill,
  // toggleSkill and deleteSkill also take a slug as an answer showed it (ShownFileName).
  // A folder skill (<slug>/SKILL.md with files of its own, as the application keeps one) is
  // listed, read and switched by its SKILL.md, under the folder's name.
  std::vector<Skill> listSkills() const;
  std::optional<Skill> readSkill(const std::string& slug) const;
  // Whether `slug` names a folder skill: a folder (not a link) of the skills folder holding a
  // regular SKILL.md.
  bool isFolderSkill(const std::string& slug) const;
  // The skills mirror's copy of a skill, <root>/skills-rendered/<slug>/SKILL.md, for skills the
  // application keeps as folders or under another file name; nullopt when there is none.
  std::optional<Skill> readRenderedSkill(const std::string& slug) const;
  // Runs under the skill file's lock with the text a write or delete is about to replace or
  // remove, before anything is changed; a throw stops the change and leaves the file as it was.
  using SkillFileGuard = std::function<void(const std::string& oldText)>;
  // Stores the skill as <slug>.md, its slug being the skill's own or, when empty, the slug of
  // its title (a slug that is not one plain file name is refused), and returns that slug.
  // `beforeReplace` runs only when a file of other content is there. A folder skill of that
  // slug is never written over: FolderSkillError.
  std::string writeSkill(const Skill& skill, const SkillFileGuard& beforeReplace = {}) const;
  static std::string skillSlug(std::string_view title);
  // Sets only the `active` value inside the skill's own file. Gives false (and logs) when there
  // is no skill of that slug.
  bool toggleSkill(const std::string& slug, bool active) const;
  // Gives false when there is no skill file of that slug; a folder skill is not removed here
  // (FolderSkillError): its files would be lost with it.
  bool deleteSkill(const std::string& slug, const SkillFileGuard& beforeDelete = {}) const;
  static SkillMetadata parseSkillMetadata(std::string_view content);

  // --- Building blocks for the store's own operations ---------------------------------------
  // Writes `value` in the store's file form (pretty, sorted keys, `\/`, one trailing line
  // feed) with an atomic replace, creating the target's folder first. Throws on failure.
  void atomicWriteJSON(const std::filesystem::path& file, const AnyCodable& value) const;

  // Runs `body` while holding the lock for `file` (see StoreFileLock), so that a
  // read-modify-write of that file does not interleave with another one in this process or in
  // another program of the store. The lock is recursive for the holding thread. Hold it only
  // around the read-modify-write itself; never take the lock of a second file inside `body`,
  // but for router_config.json's: a change of an entry may take the locks of the files that
  // go with it (its agent mark, its Trash record) while it holds it, never the other way round.
  template <typename Body>
  decltype(auto) withFileLock(const std::filesystem::path& file, Body&& body) const {
    StoreFileLock hold(file);
    return std::forward<Body>(body)();
  }

 private:
  // readDiscoveryFailures' read of the file as it is now, tidying or replacing it as it says.
  std::map<std::string, DiscoveryRecord> readDiscoveryRecordsNow() const;
  // listIndexableTools over every folder (`only` null) or those of the named servers.
  std::vector<IndexableToolRecord> listToolsOf(const std::set<std::string>* only) const;
  // changeServerAsAgent's work, once it holds the configuration's lock.
  void markAndChangeAsAgent(const std::string& name, const std::optional<std::string>& host,
                            const std::function<bool()>& change) const;

  // Writes "enabled": false for each of `tools` that a server with `enabledToolsOnly` does not
  // switch on or off by name; logs a failure (writeToolSchemas's second half).
  void switchOffToolsOutsideAllowList(const std::string& serverName,
                                      const std::vector<ToolDefinition>& tools) const;

  // "Couldn't read <file>: <reason>", or the reason alone when it names the file already.
  static std::string namingFile(const std::filesystem::path& file, const std::string& reason);

  // Reads router_config.json for a change: the empty configuration when it is missing;
  // throws FileError naming the file when it exists but cannot be read or decoded.
  RouterConfig readRouterConfigForChange() const;

  // Runs `change` on the stored entry under the file's lock and writes it only when that changed
  // its text; whether it changed what the entry means is the outcome. An unknown name is logged
  // under `operation`.
  EntryChange changeEntry(const std::string& name, const char* operation,
                          const std::function<void(ServerEntry&)>& change) const;

  std::filesystem::path rootURL_;
};

}  // namespace varno
