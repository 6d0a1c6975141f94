#include "Managers/Trash/ManagerTrashRestorer.hpp"

#include <filesystem>
#include <optional>
#include <set>

#include "Managers/Skills/AgentSkillManager.hpp"
#include "Managers/Wiring/ClientFileText.hpp"
#include "Managers/Servers/MCPServerManager.hpp"
#include "Managers/Rules/SystemRuleManager.hpp"

namespace fs = std::filesystem;

namespace varno {
namespace {

std::set<std::string> entryNames(const fs::path& folder) {
  std::set<std::string> names;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    names.insert(it->path().filename().string());
  }
  return names;
}

// Whether the folder gained, since `before`, an entry whose text (a folder's `folderFile`)
// is `content`.
bool gainedEntryWithText(const fs::path& folder, const std::set<std::string>& before,
                         const std::string& content, const char* folderFile) {
  for (const auto& name : entryNames(folder)) {
    if (before.count(name)) continue;
    fs::path file = folder / name;
    std::error_code error;
    if (folderFile && fs::is_directory(file, error)) file /= folderFile;
    if (ClientFileText::readQuietly(file) == content) return true;
  }
  return false;
}

}  // namespace

bool ManagerTrashRestorer::restoreServer(const std::string& name, const ServerEntry& entry) {
  auto& manager = servers_ ? *servers_ : MCPServerManager::shared();
  std::set<std::string> before;
  for (const auto& server : manager.servers()) before.insert(server.name);
  manager.restoreServer(name, MCPServerJSON::from(entry));
  for (const auto& server : manager.servers()) {
    if (!before.count(server.name)) return true;
  }
  return false;
}

bool ManagerTrashRestorer::restoreSkill(const std::string& filename, const std::string& content) {
  auto& manager = skills_ ? *skills_ : AgentSkillManager::shared();
  const auto before = entryNames(manager.skillsDirectory());
  manager.restoreSkill(filename, content);
  return gainedEntryWithText(manager.skillsDirectory(), before, content,
                             AgentSkillManager::folderSkillFileName);
}

bool ManagerTrashRestorer::restoreRule(const std::string& filename, const std::string& content,
                                       bool isActive, bool isGlobal) {
  auto& manager = rules_ ? *rules_ : SystemRuleManager::shared();
  const auto before = entryNames(manager.rulesDirectory());
  manager.restoreRule(filename, content, isActive, isGlobal);
  return gainedEntryWithText(manager.rulesDirectory(), before, content, nullptr);
}

}  // namespace varno
