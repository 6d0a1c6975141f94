/*
 * Decides which folders count as an agent's and finds the first one a start names. Candidates come
 * from this process's own folder, the record and the store, and agentsFolder filters them all
 * before they are listed. findAgentFolder then reads a start's parts in a fixed order and stops at
 * the first hit, so the order of both the folders and the parts decides what is reported.
 */
#include "QuorlMCP/Vault/AgentFolders.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "QuorlMCP/Vault/AgentFolderRecord.hpp"
#include "QuorlMCP/Vault/AgentFolderText.hpp"
#include "QuorlMCPStore/Files/HomeFolder.hpp"
#include "QuorlMCPStore/Store/StoreManager.hpp"

namespace fs = std::filesystem;

namespace varno {
namespace {

// Takes an optional so that a folder agentsFolder refused simply drops out. The list keeps the
// order of first insertion.
void addOnce(std::vector<std::string>& folders, const std::optional<std::string>& folder) {
  if (folder && std::find(folders.begin(), folders.end(), *folder) == folders.end()) {
    folders.push_back(*folder);
  }
}

// stat follows links, so two spellings of one folder compare equal by device and inode. If either
// cannot be read, they count as different.
bool sameFile(const std::string& one, const std::string& other) {
  struct stat first {};
  struct stat second {};
  return ::stat(one.c_str(), &first) == 0 && ::stat(other.c_str(), &second) == 0 &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

}  // namespace

// The NUL check comes first because a system call would read the path only up to that byte.
std::optional<std::string> agentsFolder(const std::string& folder) {
  if (folder.empty() || folder.front() != '/' || folder.find('\0') != std::string::npos) {
    return std::nullopt;
  }
  const fs::path home = homeFolder();
  for (const fs::path& form : writtenAndResolved(folder)) {
    for (const fs::path& ownHome : writtenAndResolved(home)) {
      // The home is tested against the folder, not the reverse: with the home /home/ann, both
      // /home and /home/ann are refused, while /home/ann/proj passes. Comparing written and
      // resolved forms on both sides also refuses a link that leads to the home.
      if (isPathWithin(ownHome, form)) return std::nullopt;
    }
  }
  // The written form is returned, so links in the path stay as they were given.
  return writtenAndResolved(folder).front().string();
}

std::vector<std::string> ownAgentFolders() {
  std::vector<std::string> folders;
  std::error_code error;
  const fs::path own = fs::current_path(error);
  if (error) return folders;
  addOnce(folders, agentsFolder(own.string()));
  // Without this return, $PWD could make a list of its own after the system's name for the folder
  // was refused.
  if (folders.empty()) return folders;
  // A shell keeps the folder as the user reached it, through the links on the way.
  if (const char* logical = std::getenv("PWD");
      logical != nullptr && logical[0] == '/' && sameFile(logical, own.string())) {
    addOnce(folders, agentsFolder(logical));
  }
  return folders;
}

// The first entry is the system's name for the folder, since ownAgentFolders adds $PWD's spelling
// after it.
std::optional<std::string> routersAgentFolder() {
  const std::vector<std::string> own = ownAgentFolders();
  if (own.empty()) return std::nullopt;
  return own.front();
}

void recordOwnAgentFolder() {
  const std::vector<std::string> own = ownAgentFolders();
  if (!own.empty()) AgentFolderRecord::add(own);
}

std::vector<std::string> storeAgentFolders() {
  std::vector<std::string> folders;
  for (const fs::path& root : {StoreManager().rootURL(), homeFolder() / ".agent"}) {
    for (const char* name : {"skills", "rules", "skills-rendered"}) {
      addOnce(folders, agentsFolder((root / name).string()));
    }
  }
  return folders;
}

std::vector<std::string> agentFolders() {
  std::vector<std::string> folders = ownAgentFolders();
  for (const std::string& recorded : AgentFolderRecord::read()) {
    // Recorded text goes through agentsFolder again, so an entry that is relative, or is now the
    // home or above it, is left out.
    addOnce(folders, agentsFolder(recorded));
  }
  for (const std::string& store : storeAgentFolders()) addOnce(folders, store);
  return folders;
}

// Checks the program, then the working folder, the arguments and the environment. A start that
// runs /w/proj/run inside /w/proj is therefore reported as a program, not as a folder.
std::optional<FoundAgentFolder> findAgentFolder(const std::vector<std::string>& folders,
                                                const StartPaths& start) {
  using Kind = AgentFolderUse::Kind;
  if (folders.empty()) return std::nullopt;
  // One reading serves the whole start, so the folders' forms are made once and words already
  // resolved are remembered between calls.
  StartTextReading read(folders, start.workingFolder);
  const auto found = [](const StartTextReading::Found& where, Kind kind,
                        std::string variable = {}) {
    return FoundAgentFolder{where.folder, AgentFolderUse{kind, std::move(variable), where.path}};
  };
  if (start.program) {
    if (auto where = read.path(*start.program)) return found(*where, Kind::program);
  }
  if (auto where = read.path(start.workingFolder)) return found(*where, Kind::folder);
  for (const std::string& argument : start.arguments) {
    if (auto where = read.text(argument, true)) return found(*where, Kind::argument);
  }
  for (const std::string& entry : start.environment) {
    const std::size_t equals = entry.find('=');
    // An entry with no "=" or with an empty name has no variable to report. Only the value is read
    // for folders, never the name.
    if (equals == std::string::npos || equals == 0) continue;
    if (auto where = read.text(std::string_view(entry).substr(equals + 1))) {
      return found(*where, Kind::variable, entry.substr(0, equals));
    }
  }
  return std::nullopt;
}

std::optional<AgentFolderUse> agentFolderUse(const std::string& agentFolder,
                                             const StartPaths& start) {
  auto found = findAgentFolder({agentFolder}, start);
  if (!found) return std::nullopt;
  return std::move(found->use);
}

}  // namespace varno
