/*
 * Keeps a short digest list in a JSON file, reading it afresh on each call. Recording starts from
 * what the reader accepts, so malformed entries vanish at the next write and a file that cannot be
 * parsed is replaced by a list holding just the new digest.
 */
#include "VaultBroker/RouterHashRecord.hpp"

#include <algorithm>

#include "QuorlMCPStore/Records/AnyCodable.hpp"
#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "QuorlMCPStore/Files/HomeFolder.hpp"
#include "QuorlMCPStore/Json/JsonWriter.hpp"

namespace fs = std::filesystem;

namespace varno {
namespace {

bool isDigest(const std::string& text) {
  return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

constexpr fs::perms kOwnerOnly = fs::perms::owner_read | fs::perms::owner_write;

}  // namespace

fs::path RouterHashRecord::defaultFile() { return varnoDataFolder() / "router-hashes.json"; }

std::vector<std::string> RouterHashRecord::hashes() const {
  std::vector<std::string> result;
  try {
    std::error_code error;
    if (!fs::is_regular_file(file_, error)) return result;
    const AnyCodable json = parseJson(readFile(file_));
    const auto list = json.find("sha256");
    if (!json.is_object() || list == json.end() || !list->is_array()) return result;
    for (const auto& entry : *list) {
      if (entry.is_string() && isDigest(entry.get<std::string>())) {
        result.push_back(entry.get<std::string>());
      }
    }
  } catch (const std::exception&) {
    // Entries gathered before the exception go too, so a caller gets the whole filtered list or
    // nothing.
    result.clear();
  }
  return result;
}

void RouterHashRecord::record(const std::string& sha256) const {
  std::vector<std::string> list = hashes();
  // Erasing before inserting keeps a digest from being listed twice. With [a, b, c] on file,
  // recording b gives [b, a, c], while recording d gives [d, a, b, c], which the cut below
  // shortens to [d, a, b].
  list.erase(std::remove(list.begin(), list.end(), sha256), list.end());
  list.insert(list.begin(), sha256);
  if (list.size() > maxEntries) list.resize(maxEntries);

  fs::create_directories(file_.parent_path());
  AnyCodable json = AnyCodable::object();
  json["sha256"] = list;
  writeFileAtomically(file_, compactJson(json), kOwnerOnly);
  // An older file may have been made with wider permissions.
  fs::permissions(file_, kOwnerOnly, fs::perm_options::replace);
}

}  // namespace varno
