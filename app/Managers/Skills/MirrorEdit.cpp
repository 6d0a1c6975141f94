#include "Managers/Skills/MirrorEdit.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <system_error>

#include "Managers/Onboarding/TreeWalk.hpp"
#include "Managers/Skills/MirrorReplace.hpp"
#include "Managers/Skills/MirrorWorkCounters.hpp"
#include "QuorlMCPStore/Files/FdIO.hpp"
#include "QuorlMCPStore/Text/UnicodeText.hpp"
#include "VarnoControlPlane/Sha256.hpp"

namespace fs = std::filesystem;

namespace varno {

namespace {

constexpr std::string_view kSkillText = "SKILL.md";

struct Hashed {
  std::optional<std::string> digest;
  // Set when the file's stamp was settled before it was read and the same after: a later change
  // is bound to show in the stamp.
  std::optional<FileStamp> settled;
  // Another descriptor had it open: not read.
  bool busy = false;
  // Read where nothing tells of other descriptors, its stamp not settled.
  bool unsettled = false;
};

Hashed hashed(const fs::path& file) {
  UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (!fd) return {};
  struct stat before {};
  if (::fstat(fd.get(), &before) != 0 || !S_ISREG(before.st_mode)) return {};
  const auto stamp = FileStamp::of(before);
  const bool settled = stamp.settledAt(realtimeNowNs());
  Hashed result;
  // A save in place truncates the file, then writes it: read in between, it would be taken for
  // the user's whole edit.
  MirrorWorkCounters::countMirrorFileDigested();
  const auto reading =
      MirrorReplace::readAlone(fd.get(), [&] { result.digest = sha256HexOfDescriptor(fd.get()); });
  if (reading == MirrorReplace::Reading::shared) return {std::nullopt, std::nullopt, true};
  result.unsettled = reading == MirrorReplace::Reading::unguarded && !settled;
  struct stat after {};
  if (result.digest && settled && ::fstat(fd.get(), &after) == 0 && FileStamp::of(after) == stamp) {
    result.settled = stamp;
  }
  return result;
}

}  // namespace

MirrorFolderState::KnownDigests MirrorFolderState::knownFrom(const MirrorRecord::Folder& folder) {
  KnownDigests known;
  for (const auto& [path, stamp] : folder.stamps) {
    const auto digest = folder.files.find(path);
    if (digest != folder.files.end()) known.emplace(path, Known{stamp, digest->second});
  }
  return known;
}

MirrorFolderState MirrorFolderState::at(const fs::path& folder, const KnownDigests& known) {
  return walked(folder, known, true);
}

std::map<std::string, MirrorFolderState::LeftOut> MirrorFolderState::leftOutAt(
    const fs::path& folder) {
  return walked(folder, {}, false).leftOut;
}

MirrorFolderState MirrorFolderState::walked(const fs::path& folder, const KnownDigests& known,
                                            bool readFiles) {
  MirrorFolderState state;
  // A skill's bounds in all, counted in path order as the library's reading counts them. Once
  // they are full, nothing more can be carried: the walk lists no further (a `node_modules`
  // or a large tree the user keeps there costs the walk no more than what a skill holds), and
  // what it did not list is named by the folder it lies in.
  std::uintmax_t carried = 0;
  std::size_t count = 0;
  std::map<std::string, FileStamp> folderStamps;
  const auto leave = [&](const TreeWalk::Item& item, Uncarried why) {
    LeftOut left;
    left.why = why;
    if (item.status) left.stamp = FileStamp::of(item.info);
    state.leftOut.emplace(item.relativePath, std::move(left));
  };
  const bool listed = TreeWalk::walk(folder, [&](const TreeWalk::Item& item) {
    const std::string name = item.path.filename().string();
    const auto slash = item.relativePath.rfind('/');
    // The mirror's own files on their way in or out, and the store's temporaries.
    if (MirrorReplace::isOwnTemporaryName(name) || isAtomicWriteTemporaryName(name)) {
      return TreeWalk::Next::skipInside;
    }
    if (!item.status) {
      leave(item, Uncarried::notAFile);
      return TreeWalk::Next::goOn;
    }
    if (!isValidUtf8(item.relativePath)) {
      leave(item, Uncarried::unreadableName);
      return TreeWalk::Next::skipInside;
    }
    if (SkillFolderFiles::isHiddenPath(name)) {
      // Named once for all it holds, which is never listed.
      leave(item, Uncarried::hidden);
      return TreeWalk::Next::skipInside;
    }
    if (fs::is_symlink(*item.status)) {
      leave(item, Uncarried::link);
      std::error_code error;
      state.leftOut[item.relativePath].linkTo = fs::read_symlink(item.path, error);
      return TreeWalk::Next::goOn;
    }
    const bool full = count >= SkillFolderFiles::maxFiles;
    if (full && item.relativePath != kSkillText) {
      if (slash == std::string::npos) {
        // At the top, each entry is looked at (SKILL.md among them); a folder is named whole.
        leave(item, Uncarried::tooLarge);
        return TreeWalk::Next::skipInside;
      }
      // Deeper, the rest of the folder is named by the folder.
      const std::string holder = item.relativePath.substr(0, slash);
      LeftOut left;
      left.why = Uncarried::tooLarge;
      if (const auto stamp = folderStamps.find(holder); stamp != folderStamps.end()) {
        left.stamp = stamp->second;
      }
      state.leftOut.emplace(holder, std::move(left));
      return TreeWalk::Next::skipTheRestOfItsFolder;
    }
    if (fs::is_directory(*item.status)) {
      folderStamps.emplace(item.relativePath, FileStamp::of(item.info));
      return TreeWalk::Next::goOn;
    }
    if (!fs::is_regular_file(*item.status)) {
      leave(item, Uncarried::notAFile);
      return TreeWalk::Next::goOn;
    }
    const auto stamp = FileStamp::of(item.info);
    const bool skillText = item.relativePath == kSkillText;
    const auto size = static_cast<std::uintmax_t>(std::max<off_t>(item.info.st_size, 0));
    if (skillText ? item.info.st_size > maxSkillTextSize
                  : (size > SkillFolderFiles::maxFileBytes ||
                     size > SkillFolderFiles::maxSkillBytes - carried)) {
      leave(item, Uncarried::tooLarge);
      return TreeWalk::Next::goOn;
    }
    if (!skillText) {
      carried += size;
      ++count;
    }
    state.modes.emplace(item.relativePath, static_cast<unsigned>(item.info.st_mode) & 0777);
    if (!readFiles) return TreeWalk::Next::goOn;
    const auto found = known.find(item.relativePath);
    if (found != known.end() && found->second.stamp == stamp) {
      state.files.emplace(item.relativePath, found->second.digest);
      state.stamps.emplace(item.relativePath, stamp);
      return TreeWalk::Next::goOn;
    }
    auto read = hashed(item.path);
    if (read.busy) {
      state.modes.erase(item.relativePath);
      state.busy.insert(item.relativePath);
      return TreeWalk::Next::goOn;
    }
    if (read.settled) state.stamps.emplace(item.relativePath, *read.settled);
    if (read.unsettled) state.unsettled.insert(item.relativePath);
    state.files.emplace(item.relativePath, std::move(read.digest));
    return TreeWalk::Next::goOn;
  });
  if (!listed) state.readable = false;
  return state;
}

std::map<std::string, std::string> MirrorFolderState::digests() const {
  std::map<std::string, std::string> digests;
  for (const auto& [path, digest] : files) {
    if (digest) digests.emplace(path, *digest);
  }
  return digests;
}

std::map<std::string, FileStamp> MirrorFolderState::leftOutStamps() const {
  std::map<std::string, FileStamp> stamps;
  for (const auto& [path, left] : leftOut) stamps.emplace(path, left.stamp);
  return stamps;
}

std::vector<std::string> MirrorEdit::paths() const {
  std::vector<std::string> all = changed;
  all.insert(all.end(), added.begin(), added.end());
  std::sort(all.begin(), all.end());
  return all;
}

MirrorEdit MirrorEdit::of(const std::string& name, const fs::path& folder,
                          const MirrorRecord::Folder* written,
                          const std::map<std::string, std::string>& wouldRender,
                          const MirrorFolderState::KnownDigests& known) {
  MirrorEdit edit;
  edit.name = name;
  edit.folder = folder;
  if (written) edit.written = *written;
  auto knownDigests =
      written ? MirrorFolderState::knownFrom(*written) : MirrorFolderState::KnownDigests();
  for (const auto& [path, digest] : known) knownDigests.insert_or_assign(path, digest);
  edit.now = MirrorFolderState::at(folder, knownDigests);
  const auto& baseline = written ? written->files : wouldRender;
  // Without leases, a file that changed and whose stamp has not settled may be a save in place
  // halfway (truncated, then written): it waits for the next judgement.
  for (const auto& path : edit.now.unsettled) {
    const auto found = baseline.find(path);
    const auto& digest = edit.now.files.at(path);
    if (found != baseline.end() && digest && *digest == found->second) continue;
    edit.now.files.erase(path);
    edit.now.modes.erase(path);
    edit.now.busy.insert(path);
  }
  for (const auto& [path, digest] : edit.now.files) {
    const auto found = baseline.find(path);
    if (found == baseline.end()) {
      edit.added.push_back(path);
      continue;
    }
    bool differs = !digest || *digest != found->second;
    // A change of the bits alone is the user's too (a script made executable).
    if (!differs && written) {
      const auto was = written->modes.find(path);
      differs = was != written->modes.end() && was->second != edit.now.modes.at(path);
    }
    if (differs) edit.changed.push_back(path);
  }
  return edit;
}

std::vector<MirrorEdit> MirrorEdit::under(
    const fs::path& root, const MirrorRecord& record,
    const std::map<std::string, std::map<std::string, std::string>>& wouldRender) {
  std::vector<MirrorEdit> edits;
  std::error_code error;
  for (fs::directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
    std::error_code statusError;
    if (!fs::is_directory(it->symlink_status(statusError))) continue;
    const std::string name = it->path().filename().string();
    static const std::map<std::string, std::string> nothing;
    const auto rendered = wouldRender.find(name);
    auto edit = of(name, it->path(), record.find(name),
                   rendered == wouldRender.end() ? nothing : rendered->second);
    if (!edit.empty() || !edit.now.leftOut.empty()) edits.push_back(std::move(edit));
  }
  std::sort(edits.begin(), edits.end(),
            [](const MirrorEdit& a, const MirrorEdit& b) { return a.name < b.name; });
  return edits;
}

}  // namespace varno
