/*
 * Keeps in memory, per mirror folder, what the mirror last wrote there, and carries it to and from
 * one JSON file. The constructor parses that file into `folders_` and copies the result to
 * `saved_`; `set` and `erase` change `folders_` alone, so nothing reaches the disk until `save`
 * finds the two different and writes the whole record anew. Reading is lenient in steps: a
 * malformed stamp, mode or rendering is dropped by itself, a malformed file list drops its folder,
 * and a failure to read or parse drops everything. Each loss leaves less known about the mirror,
 * not something wrong.
 */
#include "Managers/Skills/MirrorRecord.hpp"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <system_error>

#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "QuorlMCPStore/Files/FileModeText.hpp"
#include "QuorlMCPStore/Files/PathComponent.hpp"
#include "QuorlMCPStore/Json/JsonWriter.hpp"
#include "QuorlMCPStore/Records/AnyCodable.hpp"

namespace fs = std::filesystem;

namespace varno {
namespace {

// Written by `save` under "version". `parsed` tells an older record by its missing "rendered" key,
// not by this number.
constexpr int kFormatVersion = 1;
// A record of every file of every skill stays far below this; a larger one is not this record.
constexpr long long kMaxRecordSize = 16LL * 1024 * 1024;

// A relative path of plain components, as the mirror's walk writes them.
bool isRelativeFilePath(const std::string& path) {
  if (path.empty() || path.front() == '/') return false;
  std::size_t start = 0;
  // `<=` lets a trailing slash show: "a/" yields "a" (start 0, end 1), then start 2 equals the
  // size and the empty last part is checked too. With "a/b" the parts are "a" and "b", and start 4
  // ends the loop.
  while (start <= path.size()) {
    const auto end = std::min(path.find('/', start), path.size());
    if (!isPlainPathComponent(std::string_view(path).substr(start, end - start))) return false;
    start = end + 1;
  }
  return true;
}

// A stamp as the record writes it: [device, inode, size, modified ns, changed ns].
nlohmann::json stampJson(const FileStamp& stamp) {
  // The order and the signedness of the five numbers must match what `stampFrom` reads back by
  // position.
  return nlohmann::json::array({static_cast<std::uint64_t>(stamp.device),
                                static_cast<std::uint64_t>(stamp.inode),
                                static_cast<std::int64_t>(stamp.size), stamp.modifiedNs,
                                stamp.changedNs});
}

std::optional<FileStamp> stampFrom(const AnyCodable& json) {
  if (!json.is_array() || json.size() != 5) return std::nullopt;
  // Checked before any `get`: a string there would throw, and the constructor's catch would then
  // drop every folder for one bad stamp.
  for (const auto& part : json) {
    if (!part.is_number_integer()) return std::nullopt;
  }
  FileStamp stamp;
  stamp.device = static_cast<dev_t>(json[0].get<std::uint64_t>());
  stamp.inode = static_cast<ino_t>(json[1].get<std::uint64_t>());
  stamp.size = static_cast<off_t>(json[2].get<std::int64_t>());
  stamp.modifiedNs = json[3].get<std::int64_t>();
  stamp.changedNs = json[4].get<std::int64_t>();
  return stamp;
}

// Serves both "stamps" and "leftOut"; a missing key reads as an empty map. Paths are not compared
// with the folder's files here, since what is left out is not among them; `parsed` does that for
// the stamps alone.
std::map<std::string, FileStamp> stampsIn(const AnyCodable& entry, const char* key) {
  std::map<std::string, FileStamp> stamps;
  const auto found = entry.find(key);
  if (found == entry.end() || !found->is_object()) return stamps;
  for (const auto& [path, json] : found->items()) {
    if (!isRelativeFilePath(path)) continue;
    if (auto stamp = stampFrom(json)) stamps.emplace(path, *stamp);
  }
  return stamps;
}

// The files' permission bits, for the files the record names.
std::map<std::string, unsigned> modesIn(const AnyCodable& entry,
                                        const std::map<std::string, std::string>& files) {
  std::map<std::string, unsigned> modes;
  const auto found = entry.find("modes");
  if (found == entry.end() || !found->is_object()) return modes;
  for (const auto& [path, json] : found->items()) {
    if (!files.count(path) || !json.is_string()) continue;
    if (const auto mode = fileMode::parse(json.get<std::string>())) modes.emplace(path, *mode);
  }
  return modes;
}

// For each folder the file list is read first, because stamps, modes and renderings count only for
// paths it names.
std::map<std::string, MirrorRecord::Folder> parsed(const std::string& text) {
  std::map<std::string, MirrorRecord::Folder> folders;
  const AnyCodable json = parseJson(text);
  if (!json.is_object()) return folders;
  const auto found = json.find("folders");
  if (found == json.end() || !found->is_object()) return folders;
  // A record edited by hand names nothing outside the mirror: such entries are left out, and
  // their folders then count as unrecorded.
  for (const auto& [name, entry] : found->items()) {
    if (!isPlainPathComponent(name) || !entry.is_object()) continue;
    MirrorRecord::Folder folder;
    const auto source = entry.find("source");
    if (source != entry.end() && source->is_string()) folder.source = source->get<std::string>();
    const auto files = entry.find("files");
    if (files == entry.end() || !files->is_object()) continue;
    // One bad path or digest drops the whole folder. With a partial list the folder would still
    // count as recorded, and a file the mirror wrote would look like one the user added.
    bool whole = true;
    for (const auto& [path, digest] : files->items()) {
      if (!isRelativeFilePath(path) || !digest.is_string()) {
        whole = false;
        break;
      }
      folder.files.emplace(path, digest.get<std::string>());
    }
    if (!whole) continue;
    // Stamps are only a shortcut past reading: a malformed one is left out, and its file read.
    folder.stamps = stampsIn(entry, "stamps");
    // `erase` returns the next iterator; stepping on from the erased one would be undefined. A
    // stamp without a digest has nothing to vouch for.
    for (auto it = folder.stamps.begin(); it != folder.stamps.end();) {
      it = folder.files.count(it->first) ? std::next(it) : folder.stamps.erase(it);
    }
    folder.leftOut = stampsIn(entry, "leftOut");
    folder.modes = modesIn(entry, folder.files);
    // Three cases: no key means an old record, an object is read entry by entry, and any other
    // value leaves `rendered` empty, so that no file stands for the library's rendering.
    const auto rendered = entry.find("rendered");
    if (rendered == entry.end()) {
      // Written before the record told them apart: every file stood as the mirror wrote it.
      for (const auto& [path, digest] : folder.files) {
        // With digest D and mode 0644 on record, the file gets the rendering {D, 0644}; with no
        // mode on record, {D, nullopt}.
        const auto mode = folder.modes.find(path);
        folder.rendered.emplace(
            path, MirrorRecord::Rendering{digest, mode == folder.modes.end()
                                                      ? std::nullopt
                                                      : std::optional<unsigned>(mode->second)});
      }
    } else if (rendered->is_object()) {
      for (const auto& [path, json] : rendered->items()) {
        if (!folder.files.count(path) || !json.is_object()) continue;
        const auto digest = json.find("sha256");
        if (digest == json.end() || !digest->is_string()) continue;
        MirrorRecord::Rendering rendering{digest->get<std::string>(), std::nullopt};
        const auto mode = json.find("mode");
        if (mode != json.end() && mode->is_string()) {
          // Text that does not parse as a mode leaves it unknown, while the digest still counts.
          rendering.mode = fileMode::parse(mode->get<std::string>());
        }
        folder.rendered.emplace(path, std::move(rendering));
      }
    }
    folders.emplace(name, std::move(folder));
  }
  return folders;
}

}  // namespace

MirrorRecord::MirrorRecord(fs::path root) : root_(std::move(root)) {
  try {
    if (const auto text = readFileIfExists(fileFor(root_), kMaxRecordSize)) {
      folders_ = parsed(*text);
    }
  } catch (const std::exception&) {
    // Unreadable: every folder counts as unrecorded, which keeps whatever differs.
    folders_.clear();
  }
  // Taken after a failed read as well: both maps are then empty, and `save` leaves the unreadable
  // file untouched until an entry is set.
  saved_ = folders_;
}

// A trailing slash must not change the result: "/h/skills/" has no filename, so its parent path
// "/h/skills" is used, giving "/h/backups/skills.json". Without that step the record would land
// inside the mirror, as "/h/skills/backups/.json".
fs::path MirrorRecord::fileFor(const fs::path& root) {
  const fs::path normal = root.lexically_normal();
  const fs::path folder = normal.has_filename() ? normal : normal.parent_path();
  return folder.parent_path() / "backups" / (folder.filename().string() + ".json");
}

// The pointer leads into `folders_`: a later `set` of the same name changes what it shows, and
// `erase` of that name leaves it dangling.
const MirrorRecord::Folder* MirrorRecord::find(const std::string& name) const {
  const auto found = folders_.find(name);
  return found == folders_.end() ? nullptr : &found->second;
}

// Replaces the entry whole, without merging: stamps, modes or renderings that should survive must
// be in `folder`.
void MirrorRecord::set(const std::string& name, Folder folder) {
  folders_[name] = std::move(folder);
}

void MirrorRecord::erase(const std::string& name) { folders_.erase(name); }

void MirrorRecord::save() {
  if (folders_ == saved_) return;
  nlohmann::json folders = nlohmann::json::object();
  for (const auto& [name, folder] : folders_) {
    nlohmann::json files = nlohmann::json::object();
    for (const auto& [path, digest] : folder.files) files[path] = digest;
    folders[name] = {{"files", std::move(files)}, {"source", folder.source}};
    for (const auto& [key, stamps] :
         {std::pair<const char*, const std::map<std::string, FileStamp>*>{"stamps", &folder.stamps},
          {"leftOut", &folder.leftOut}}) {
      // An absent key reads back as an empty map, so nothing is lost by leaving it out.
      if (stamps->empty()) continue;
      nlohmann::json json = nlohmann::json::object();
      for (const auto& [path, stamp] : *stamps) json[path] = stampJson(stamp);
      folders[name][key] = std::move(json);
    }
    nlohmann::json modes = nlohmann::json::object();
    for (const auto& [path, mode] : folder.modes) modes[path] = fileMode::text(mode);
    if (!modes.empty()) folders[name]["modes"] = std::move(modes);
    // Always written, empty too: a record without it is one written before, whose files all
    // stood for the rendering.
    nlohmann::json rendered = nlohmann::json::object();
    for (const auto& [path, rendering] : folder.rendered) {
      rendered[path] = {{"sha256", rendering.digest}};
      if (rendering.mode) rendered[path]["mode"] = fileMode::text(*rendering.mode);
    }
    folders[name]["rendered"] = std::move(rendered);
  }
  const nlohmann::json record = {{"folders", std::move(folders)}, {"version", kFormatVersion}};
  const fs::path file = fileFor(root_);
  std::error_code error;
  // True only when the folder was made just now, so the permissions of one that already stood are
  // not touched. An error here is not reported by itself; the write below decides whether the save
  // succeeds.
  if (fs::create_directories(file.parent_path(), error)) {
    fs::permissions(file.parent_path(), fs::perms::owner_all, error);
  }
  try {
    writeFileAtomically(file, prettyJson(record, true),
                        fs::perms::owner_read | fs::perms::owner_write);
  } catch (const std::exception& failure) {
    throw FileError(failure.what());
  }
  // Reached only after a successful write: after a failure the maps still differ, and the next
  // `save` tries again.
  saved_ = folders_;
}

}  // namespace varno
