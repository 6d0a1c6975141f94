// The folder tree of the agent home and the built-in documents installed into it. The program
// installs live in AgentDirectoryManagerPrograms.cpp.

#include "Managers/Home/AgentDirectoryManager.hpp"

#include <array>
#include <cstdlib>
#include <system_error>

#include "Managers/Support/AppLog.hpp"
#include "Managers/Support/SomethingAt.hpp"
#include "Managers/Wiring/ClientFileText.hpp"
#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "QuorlMCPStore/Files/HomeFolder.hpp"
#include "QuorlMCPStore/Ranking/IndexableTool.hpp"
#include "QuorlMCPStore/Records/AnyCodable.hpp"
#include "QuorlMCPStore/SkillsRules/SkillFile.hpp"
#include "QuorlMCPStore/Store/StoreManager.hpp"
#include "QuorlMCPStore/Trash/TrashFolder.hpp"
#include "QuorlMCPStore/Trash/TrashPayload.hpp"
#include "VaultBroker/RouterHashRecord.hpp"

namespace fs = std::filesystem;

namespace varno {
namespace {

// The folder of the running executable: the shipped programs are installed beside it.
fs::path runningExecutableFolder() {
  const fs::path executable = runningExecutable();
  if (executable.empty()) {
    std::error_code error;
    return fs::current_path(error);
  }
  return executable.parent_path();
}

fs::path defaultResourcesDir(const fs::path& programsDir) {
  if (const char* configured = std::getenv("VARNO_RESOURCES_DIR"); configured && *configured) {
    return configured;
  }
  return (programsDir / ".." / "share" / "varno").lexically_normal();
}

// The `docsVersion` of a help-documents folder; nullopt when its manifest is missing, cannot be
// read or parsed, or has no text under that key.
std::optional<std::string> helpDocsVersion(const fs::path& folder) {
  try {
    const auto text = readFileIfExists(folder / "manifest.json");
    if (!text) return std::nullopt;
    const AnyCodable manifest = parseJson(*text);
    if (!manifest.is_object()) return std::nullopt;
    const auto version = manifest.find("docsVersion");
    if (version == manifest.end() || !version->is_string()) return std::nullopt;
    return version->get<std::string>();
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

AgentDirectoryManager::AgentDirectoryManager(const fs::path& home, Options options)
    : agentRootURL_(home / ".agent"),
      skillsURL_(agentRootURL_ / "skills"),
      skillsRenderedURL_(agentRootURL_ / "skills-rendered"),
      rulesURL_(agentRootURL_ / "rules"),
      mcpSchemasURL_(agentRootURL_ / "mcp" / "schemas"),
      helpURL_(agentRootURL_ / "help"),
      programsDir_(options.programsDir ? *options.programsDir : runningExecutableFolder()),
      resourcesDir_(options.resourcesDir ? *options.resourcesDir
                                         : defaultResourcesDir(programsDir_)),
      routerHashRecordFile_(options.routerHashRecordFile ? *options.routerHashRecordFile
                                                         : RouterHashRecord::defaultFile()),
      now_(options.now ? std::move(options.now) : [] { return std::chrono::system_clock::now(); }),
      reharvest_(std::move(options.reharvest)) {}

AgentDirectoryManager::~AgentDirectoryManager() { waitForBackgroundWork(); }

AgentDirectoryManager& AgentDirectoryManager::shared() {
  static AgentDirectoryManager manager = [] {
    const fs::path home = homeFolder();
    Options options;
    options.reharvest = makeOperationsReharvest(home / ".agent");
    return AgentDirectoryManager(home, std::move(options));
  }();
  return manager;
}

void AgentDirectoryManager::scaffoldDirectoriesIfNeeded() {
  const std::array<const fs::path*, 5> folders{&agentRootURL_, &skillsURL_, &rulesURL_,
                                               &mcpSchemasURL_, &helpURL_};
  for (const fs::path* folder : folders) {
    if (somethingAt(*folder)) continue;
    fs::create_directories(*folder);
    appLog("Created directory: " + folder->string());
    // Only a folder made just now is seeded: an empty folder the user keeps stays empty.
    if (folder == &rulesURL_) populateRuleTemplatesIfEmpty();
  }
}

void AgentDirectoryManager::populateRuleTemplatesIfEmpty() {
  if (!fs::is_empty(rulesURL_)) return;
  for (const auto& document : builtin::ruleTemplates()) {
    writeFileAtomically(rulesURL_ / document.fileName, document.text);
  }
}

void AgentDirectoryManager::ensureBuiltInFile(const fs::path& url, std::string_view content,
                                              bool refreshWhenMissingVarnoCLI, TrashKind kind) {
  if (!somethingAt(url)) {
    try {
      writeFileAtomically(url, content);
    } catch (const std::exception&) {
      // The next start tries again; nothing the user owns is at stake.
    }
    return;
  }
  if (!refreshWhenMissingVarnoCLI) return;

  const auto read = ClientFileText::readUtf8Quietly(url);
  if (!read) return;
  const std::string& text = *read;
  // A copy that mentions the command-line fallback is current, whatever else the user changed.
  if (text.find(builtin::kVarnoCLIMention) != std::string::npos) return;

  try {
    // The text found there (an agent's or the user's rewrite) goes to the Trash, where it is
    // listed and can be put back, before the new one replaces it; when the Trash cannot keep it
    // the file stays as it is.
    trashReplacedDocument(url, text, kind);
    writeFileAtomically(url, content);
  } catch (const std::exception& error) {
    appLog("Failed to refresh built-in Varno file " + url.filename().string() + ": " +
           error.what());
  }
}

void AgentDirectoryManager::trashReplacedDocument(const fs::path& url, const std::string& text,
                                                  TrashKind kind) const {
  const std::string filename = url.filename().string();
  TrashedItem item;
  item.id = makeUuidText();
  item.kind = kind;
  item.deletedAt = std::chrono::floor<std::chrono::seconds>(now_());
  item.replaced = true;
  if (kind == TrashKind::skill) {
    item.name = skillfile::parseSkill(text, url.stem().string()).title;
    item.payload = SkillPayload{filename, text}.encoded();
  } else {
    const auto states = StoreManager(agentRootURL_).readRulesState();
    const auto state = states.find(filename);
    const bool isActive = state == states.end() || state->second.isActive;
    const bool isGlobal = state == states.end() || state->second.isGlobal;
    item.name = filename;
    item.payload = RulePayload{filename, text, isActive, isGlobal}.encoded();
  }
  TrashFolder(agentRootURL_ / ".trash").write(item);
}

void AgentDirectoryManager::ensureBuiltInDocuments(const fs::path& folder,
                                                   const std::vector<BuiltInDocument>& documents,
                                                   TrashKind kind) {
  std::error_code ignored;
  fs::create_directories(folder, ignored);
  for (const auto& document : documents) {
    ensureBuiltInFile(folder / document.fileName, document.text,
                      document.refreshWhenMissingVarnoCLI, kind);
  }
}

void AgentDirectoryManager::ensureBuiltInRules() {
  ensureBuiltInDocuments(rulesURL_, builtin::rules(), TrashKind::rule);
}

void AgentDirectoryManager::ensureBuiltInSkills() {
  ensureBuiltInDocuments(skillsURL_, builtin::skills(), TrashKind::skill);
}

void AgentDirectoryManager::ensureBuiltInHelpDocsInstalled() {
  const fs::path source = resourcesDir_ / "AppHelp";
  if (!somethingAt(source)) return;
  const fs::path destination = helpURL_ / "varno" / "app-help";

  const auto shipped = helpDocsVersion(source);
  if (!shipped) return;
  if (helpDocsVersion(destination) == shipped) return;

  // The new documents are copied beside the old ones first, so a failed copy leaves the
  // installed documents as they were.
  const fs::path staging =
      destination.parent_path() / (destination.filename().string() + ".installing");
  try {
    fs::create_directories(destination.parent_path());
    fs::remove_all(staging);
    fs::copy(source, staging, fs::copy_options::recursive);
    fs::remove_all(destination);
    fs::rename(staging, destination);
    appLog("Installed Varno help docs " + *shipped + " to " + destination.string());
  } catch (const std::exception& error) {
    std::error_code ignored;
    fs::remove_all(staging, ignored);
    appLog(std::string("Failed to install Varno help docs: ") + error.what());
  }
}

}  // namespace varno
