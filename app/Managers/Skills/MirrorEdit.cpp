#include "Managers/Skills/MirrorEdit.hpp"

#include <algorithm>
#include <system_error>

#include "VarnoControlPlane/Sha256.hpp"

namespace fs = std::filesystem;

namespace varno {

MirrorFolderState MirrorFolderState::at(const fs::path& folder) {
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
      state.files.emplace(relative, sha256HexOfFile(it->path()));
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
                          const std::map<std::string, std::string>& wouldRender) {
  MirrorEdit edit;
  edit.name = name;
  edit.folder = folder;
  if (written) edit.written = *written;
  edit.now = MirrorFolderState::at(folder);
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
