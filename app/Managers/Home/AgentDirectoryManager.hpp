#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "Managers/Home/BuiltInDocuments.hpp"
#include "Managers/Home/ManagementReharvest.hpp"
#include "Managers/Wiring/RouterKeys.hpp"
#include "QuorlMCPStore/Trash/TrashedItem.hpp"

namespace varno {

// The application's single owner of the agent home <home>/.agent as a folder tree (AGENT_HOME
// is not consulted): it knows the store's folders, creates them at start-up, installs the
// programs that ship beside the application into <home>/.agent/bin, registers the management
// server in the store and keeps the built-in rules, skills and help documents installed.
//
// Every operation is idempotent and changes only what is missing or out of date, so it runs at
// every start. Runs on the main thread, except the re-harvest after an update of the management
// server, which runs on a thread of its own that the manager joins when it goes away.
class AgentDirectoryManager {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;

  // Where the installs come from; each absent value takes its default.
  struct Options {
    // The folder that holds the shipped programs. Default: the folder of the running
    // executable (the programs are installed beside the application in bin/).
    std::optional<std::filesystem::path> programsDir;
    // The shipped resources (the "AppHelp" folder). Default: VARNO_RESOURCES_DIR when set and not
    // empty, else <programsDir>/../share/varno.
    std::optional<std::filesystem::path> resourcesDir;
    // Runs the re-harvest after the management server was installed or updated. Default: none.
    ManagementReharvest reharvest;
    // The current time, for the names of refresh backups. Default: the system clock.
    Clock now;
    // Where the digests of the installed routers are recorded for the vault broker's caller
    // check. Default: RouterHashRecord::defaultFile().
    std::optional<std::filesystem::path> routerHashRecordFile;
  };

  static constexpr std::string_view nativeRouterBinaryName = RouterKeys::executableName;
  static constexpr std::string_view cliBinaryName = "varno";
  static constexpr std::string_view managementBinaryName = "varno-management-mcp";
  static constexpr std::string_view managementServerName = "varno-management";
  static constexpr std::string_view semanticRouterRuleName = builtin::kSemanticRouterRuleName;
  static std::string_view semanticRouterRuleContent() { return builtin::semanticRouterRuleText(); }

  explicit AgentDirectoryManager(const std::filesystem::path& home, Options options = {});
  // Waits for a re-harvest still running.
  ~AgentDirectoryManager();
  AgentDirectoryManager(const AgentDirectoryManager&) = delete;
  AgentDirectoryManager& operator=(const AgentDirectoryManager&) = delete;

  // The application's manager for the current user's home folder, made on first use.
  static AgentDirectoryManager& shared();

  const std::filesystem::path& agentRootURL() const { return agentRootURL_; }
  const std::filesystem::path& skillsURL() const { return skillsURL_; }
  // Created by the skills mirror, not by the scaffold.
  const std::filesystem::path& skillsRenderedURL() const { return skillsRenderedURL_; }
  const std::filesystem::path& rulesURL() const { return rulesURL_; }
  const std::filesystem::path& mcpSchemasURL() const { return mcpSchemasURL_; }
  const std::filesystem::path& helpURL() const { return helpURL_; }
  std::filesystem::path binURL() const { return agentRootURL_ / "bin"; }
  const std::filesystem::path& programsDir() const { return programsDir_; }
  const std::filesystem::path& resourcesDir() const { return resourcesDir_; }

  // Creates the missing folders (agent root, skills, rules, mcp/schemas, help, in that order),
  // logging each; a newly created rules folder gets the rule templates. Throws the first
  // failure (std::filesystem::filesystem_error or FileError); later folders are not created.
  void scaffoldDirectoriesIfNeeded();

  // Install or refresh the shipped programs in <agent root>/bin when the installed copy is
  // missing or older. Failures are logged, never thrown.
  // The router's SHA-256 is recorded (newest first) whenever the installed copy is the shipped
  // program, so the vault broker knows it for the genuine router.
  void ensureNativeRouterInstalled();
  void ensureVarnoCLIInstalled();
  // Also (re)registers the installed management server in the store at every start, and
  // re-harvests it in the background after an install or update.
  void ensureVarnoManagementMCPRegistered();

  // Install the built-in documents; failures are logged or ignored, never thrown.
  void ensureBuiltInRules();
  void ensureBuiltInHelpDocsInstalled();
  void ensureBuiltInSkills();

  // Waits until the re-harvests started so far have ended.
  void waitForBackgroundWork();

 private:
  void populateRuleTemplatesIfEmpty();
  // Copies `source` over `destination` when the destination is missing or older; true when it
  // replaced the destination. `label` names the program in the log lines.
  bool installBinaryIfNewer(const std::filesystem::path& source,
                            const std::filesystem::path& destination, std::string_view label);
  // Installs a missing built-in document; refreshes an outdated one when the document asks for
  // it, the text found there going to the Trash (as a replaced item of `kind`) first.
  void ensureBuiltInFile(const std::filesystem::path& url, std::string_view content,
                         bool refreshWhenMissingVarnoCLI, TrashKind kind);
  void ensureBuiltInDocuments(const std::filesystem::path& folder,
                              const std::vector<BuiltInDocument>& documents, TrashKind kind);
  // Keeps the text a refresh replaces in the Trash; throws when the record cannot be written.
  void trashReplacedDocument(const std::filesystem::path& url, const std::string& text,
                             TrashKind kind) const;
  // The shipped program of that name, when there is one.
  std::optional<std::filesystem::path> shippedProgram(std::string_view name) const;
  void startReharvest();
  void recordRouterHashIfShipped(const std::filesystem::path& source,
                                 const std::filesystem::path& installed);

  std::filesystem::path agentRootURL_;
  std::filesystem::path skillsURL_;
  std::filesystem::path skillsRenderedURL_;
  std::filesystem::path rulesURL_;
  std::filesystem::path mcpSchemasURL_;
  std::filesystem::path helpURL_;
  std::filesystem::path programsDir_;
  std::filesystem::path resourcesDir_;
  std::filesystem::path routerHashRecordFile_;
  Clock now_;

  std::mutex backgroundMutex_;
  ManagementReharvest reharvest_;
  std::vector<std::thread> background_;
};

}  // namespace varno
