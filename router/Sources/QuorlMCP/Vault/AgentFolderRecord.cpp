/*
 * Keeps a list of absolute folders in one file, each entry ended by a NUL byte, and grows it by
 * writing the whole list anew. Reading and adding parse it with the same function, so both pass
 * over the same malformed entries. Failures come back as an empty list or false, not as
 * exceptions.
 */
#include "QuorlMCP/Vault/AgentFolderRecord.hpp"

#include <algorithm>
#include <optional>

#include "QuorlMCPStore/Files/HomeFolder.hpp"
#include "QuorlMCPStore/Files/NoFollowFolder.hpp"
#include "QuorlMCPStore/Store/StoreFileLock.hpp"

namespace fs = std::filesystem;

namespace varno::AgentFolderRecord {
namespace {

constexpr const char* kRecordName = "agent_folders";

std::vector<std::string> recordedFolders(const NoFollowFolder& folder) {
  std::vector<std::string> folders;
  std::optional<std::string> text;
  try {
    text = folder.read(kRecordName);
  } catch (const FileError&) {
    return folders;
  }
  if (!text) return folders;
  std::string_view rest = *text;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\0');
    // A last entry without its NUL was cut while written: not a folder anybody recorded.
    if (end == std::string_view::npos) break;
    // From "/a", "b" and an unterminated "/c", only "/a" is kept: "b" is not absolute.
    if (end > 0 && rest.front() == '/') folders.emplace_back(rest.substr(0, end));
    rest.remove_prefix(end + 1);
  }
  return folders;
}

}  // namespace

fs::path file() { return homeFolder() / ".agent" / kRecordName; }

std::vector<std::string> read() {
  try {
    const auto folder = NoFollowFolder::open(file().parent_path(), {}, false);
    if (!folder) return {};
    return recordedFolders(*folder);
  } catch (const FileError&) {
    return {};
  }
}

bool add(const std::vector<std::string>& folders) {
  const fs::path path = file();
  // Most starts are in a folder recorded before: nothing to lock or write.
  std::vector<std::string> recorded = read();
  // Holds `recorded` by reference, so the same test covers the list read again under the lock and
  // the folders appended while looping; a folder given twice is written once.
  const auto missing = [&recorded](const std::string& folder) {
    return !folder.empty() && folder.front() == '/' && folder.find('\0') == std::string::npos &&
           std::find(recorded.begin(), recorded.end(), folder) == recorded.end();
  };
  if (std::none_of(folders.begin(), folders.end(), missing)) return true;
  try {
    const StoreFileLock hold(path);
    const auto folder = NoFollowFolder::open(path.parent_path(), {}, true);
    if (!folder) return false;
    // Read again now that the lock is held: another program may have added folders since the first
    // look, and writing from the older list would drop them.
    recorded = recordedFolders(*folder);
    std::string text;
    for (const std::string& known : recorded) text.append(known).push_back('\0');
    bool added = false;
    for (const std::string& candidate : folders) {
      if (!missing(candidate)) continue;
      recorded.push_back(candidate);
      text.append(candidate).push_back('\0');
      added = true;
    }
    if (added) folder->replace(kRecordName, text, 0600);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace varno::AgentFolderRecord
