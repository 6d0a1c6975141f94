#include "Managers/Skills/MirrorEdit.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <system_error>

#include "QuorlMCPStore/Files/FdIO.hpp"

#include "VarnoControlPlane/Sha256.hpp"

namespace fs = std::filesystem;

namespace varno {

namespace {

struct Hashed {
  std::optional<std::string> digest;
  // Set when the file's stamp was settled before it was read and the same after: a later change
  // is bound to show in the stamp.
  std::optional<FileStamp> settled;
};

Hashed hashed(const fs::path& file) {
  UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (!fd) return {};
  struct stat before {};
  if (::fstat(fd.get(), &before) != 0 || !S_ISREG(before.st_mode)) return {};
  const auto stamp = FileStamp::of(before);
  const bool settled = stamp.settledAt(realtimeNowNs());
  Hashed result;
  result.digest = sha256HexOfDescriptor(fd.get());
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
  MirrorFolderState state;
  std::error_code error;
  fs::recursive_directory_iterator it(folder, error), end;
  for (; !error && it != end; it.increment(error)) {
    const std::string relative = it->path().lexically_relative(folder).generic_string();
    std::error_code statusError;
    const auto status = it->symlink_status(statusError);
    if (statusError) {
      state.others.push_back(relative);
    } else if (fs::is_symlink(status)) {
      std::error_code linkError;
      state.links.emplace(relative, fs::read_symlink(it->path(), linkError));
    } else if (fs::is_regular_file(status)) {
      const auto stamp = FileStamp::ofPathAt(AT_FDCWD, it->path().c_str());
      const auto found = known.find(relative);
      if (stamp && stamp->size > maxFileSize) {
        state.oversize.emplace(relative, *stamp);
      } else if (stamp && found != known.end() && found->second.stamp == *stamp) {
        state.files.emplace(relative, found->second.digest);
        state.stamps.emplace(relative, *stamp);
      } else {
        auto read = hashed(it->path());
        if (read.settled) state.stamps.emplace(relative, *read.settled);
        state.files.emplace(relative, std::move(read.digest));
      }
    } else if (!fs::is_directory(status)) {
      state.others.push_back(relative);
    }
  }
  if (error) state.readable = false;
  std::sort(state.others.begin(), state.others.end());
  return state;
}

std::map<std::string, std::string> MirrorFolderState::digests() const {
  std::map<std::string, std::string> digests;
  for (const auto& [path, digest] : files) {
    if (digest) digests.emplace(path, *digest);
  }
  return digests;
}

std::vector<std::string> MirrorEdit::paths() const {
  std::vector<std::string> all = changed;
  all.insert(all.end(), added.begin(), added.end());
  std::sort(all.begin(), all.end());
  all.insert(all.end(), links.begin(), links.end());
  all.insert(all.end(), others.begin(), others.end());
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
  auto knownDigests = written ? MirrorFolderState::knownFrom(*written)
                              : MirrorFolderState::KnownDigests();
  for (const auto& [path, digest] : known) knownDigests.insert_or_assign(path, digest);
  edit.now = MirrorFolderState::at(folder, knownDigests);
  const auto& baseline = written ? written->files : wouldRender;
  for (const auto& [path, digest] : edit.now.files) {
    const auto found = baseline.find(path);
    if (found == baseline.end()) {
      edit.added.push_back(path);
    } else if (!digest || *digest != found->second) {
      edit.changed.push_back(path);
    }
  }
  for (const auto& [path, destination] : edit.now.links) edit.links.push_back(path);
  edit.others = edit.now.others;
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
    if (!edit.empty()) edits.push_back(std::move(edit));
  }
  std::sort(edits.begin(), edits.end(),
            [](const MirrorEdit& a, const MirrorEdit& b) { return a.name < b.name; });
  return edits;
}

}  // namespace varno
