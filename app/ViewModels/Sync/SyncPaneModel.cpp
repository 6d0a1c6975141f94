/*
 * Reads and writes the switches and the shared folder straight in the user defaults and keeps no
 * copy. A setter does not notify by itself: the observers registered on the three keys call
 * changed, so edits made elsewhere arrive the same way. Only the picked pack is held here, so
 * importPicked and importClosed notify directly.
 */
#include "ViewModels/Sync/SyncPaneModel.hpp"

#include "Sync/CloudFolder.hpp"

namespace varno {

namespace fs = std::filesystem;

SyncPaneModel::SyncPaneModel(ObservableUserDefaults& defaults) : defaults_(defaults) {
  skillsToken_ = defaults_.addObserver(autoSyncSkillsKey, [this] { changed(); });
  rulesToken_ = defaults_.addObserver(autoSyncRulesKey, [this] { changed(); });
  folderToken_ = defaults_.addObserver(CloudFolder::kFolderKey, [this] { changed(); });
}

SyncPaneModel::~SyncPaneModel() {
  // The callbacks capture this model, so they must be gone before it is.
  defaults_.removeObserver(skillsToken_);
  defaults_.removeObserver(rulesToken_);
  defaults_.removeObserver(folderToken_);
}

bool SyncPaneModel::autoSyncSkills() const {
  // An empty optional also differs from false, so a missing value counts as on.
  return defaults_.boolean(autoSyncSkillsKey) != std::optional<bool>(false);
}

bool SyncPaneModel::autoSyncRules() const {
  return defaults_.boolean(autoSyncRulesKey) != std::optional<bool>(false);
}

void SyncPaneModel::setAutoSyncSkills(bool on) { defaults_.setBoolean(autoSyncSkillsKey, on); }

void SyncPaneModel::setAutoSyncRules(bool on) { defaults_.setBoolean(autoSyncRulesKey, on); }

std::optional<fs::path> SyncPaneModel::folder() const {
  const auto text = defaults_.string(CloudFolder::kFolderKey);
  if (!text || text->empty()) return std::nullopt;
  return fs::path(*text);
}

std::string SyncPaneModel::folderText() const {
  const auto shown = folder();
  return shown ? shown->string() : std::string(noFolderText);
}

FolderRequest SyncPaneModel::folderRequest() {
  return {std::string(chooseFolderButton), std::string(chooseFolderMessage)};
}

void SyncPaneModel::chooseFolder(const std::optional<fs::path>& chosen) {
  if (!chosen || chosen->empty()) return;
  std::error_code error;
  fs::path absolute = fs::absolute(*chosen, error);
  // A path that cannot be made absolute leaves the stored folder as it was.
  if (error) return;
  // Resolves dots by text alone, without following links: "/a/./b/../c/" becomes "/a/c/", and the
  // step below drops the last slash.
  absolute = absolute.lexically_normal();
  // "/a/b/" and "/a/b" are one folder.
  if (absolute.has_parent_path() && !absolute.has_filename()) absolute = absolute.parent_path();
  defaults_.setString(CloudFolder::kFolderKey, absolute.string());
}

void SyncPaneModel::stopUsingFolder() { defaults_.removeValue(CloudFolder::kFolderKey); }

void SyncPaneModel::importPicked(const std::optional<fs::path>& pack) {
  if (!pack || pack->empty()) return;
  importURL_ = ImportPackURL{*pack};
  changed();
}

void SyncPaneModel::importClosed() {
  // Closing when no sheet is open notifies nobody.
  if (!importURL_) return;
  importURL_.reset();
  changed();
}

}  // namespace varno
