/*
 * Turns a file name as an answer displayed it back into the name on disk. A direct lookup comes
 * first; only a name showing U+FFFD leads to a scan of the folder, which compares each entry's
 * lossy decoding with the wanted name.
 */
#include "QuorlMCPStore/Files/ShownFileName.hpp"

#include <system_error>

#include "QuorlMCPStore/Files/PathComponent.hpp"
#include "QuorlMCPStore/Text/UnicodeText.hpp"

namespace fs = std::filesystem;

namespace varno {

ShownFileName ShownFileName::find(const fs::path& folder, const std::string& shown,
                                  std::string_view suffix) {
  const std::string wanted = shown + std::string(suffix);
  if (!isPlainPathComponent(wanted)) return {};
  std::error_code error;
  if (fs::symlink_status(folder / wanted, error).type() != fs::file_type::not_found && !error) {
    return {shown, false};
  }
  // Only a name that shows a replacement character can stand for a name that is not UTF-8.
  if (shown.find("\xEF\xBF\xBD") == std::string::npos) return {};
  ShownFileName found;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (!name.ends_with(suffix) || isValidUtf8(name) || decodeUtf8Lossy(name) != wanted) continue;
    // A second match ends the scan: "a\xFF" and "a\xFE" are both shown as "a" plus U+FFFD.
    if (found.name) return {std::nullopt, true};
    found.name = name.substr(0, name.size() - suffix.size());
  }
  return found;
}

}  // namespace varno
