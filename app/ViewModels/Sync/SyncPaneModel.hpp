#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "Managers/Support/ObservableUserDefaults.hpp"
#include "Managers/Support/ObserverList.hpp"
#include "ViewModels/Rules/FolderChoice.hpp"
#include "ViewModels/Sync/ImportSheetModel.hpp"

namespace varno {

// The settings window's Sync tab: the automatic re-sync switches of skills and rules, the
// entry points to the Export and Import sheets, the shared folder that backups and setup sync
// go through, with the entry points to the Sync and Backup sheets, and the recovery section
// last. The switches and the folder live in the shared user defaults, which the pane writes only
// through its controls. Main thread only.
class SyncPaneModel {
 public:
  static constexpr std::string_view autoSyncSkillsKey = "AutoSyncSkills";
  static constexpr std::string_view autoSyncRulesKey = "AutoSyncRules";

  static constexpr std::string_view autoSyncSkillsTitle = "Auto-sync skills to clients";
  static constexpr std::string_view autoSyncRulesTitle = "Auto-sync rules to clients";
  static constexpr std::string_view autoSyncFooter =
      "Installing or editing a skill \u2014 or editing/toggling a rule \u2014 pushes it to client "
      "apps you've already synced (your own conflicting skills are skipped). New clients are "
      "never synced automatically \u2014 use \u201CSync to clients\u2026\u201D once to opt them "
      "in.";
  static constexpr std::string_view portabilityHeader = "Backup & Portability";
  static constexpr std::string_view exportTitle = "Export\u2026";
  static constexpr std::string_view importTitle = "Import\u2026";
  static constexpr std::string_view portabilityFooter =
      "Export your servers, rules, and skills as a portable .varnopack. Vault secret values are "
      "never included.";
  static constexpr std::string_view folderHeader = "Shared Folder";
  static constexpr std::string_view noFolderText = "None \u2014 backups stay on this computer";
  static constexpr std::string_view folderSymbol = "folder";
  static constexpr std::string_view chooseFolderTitle = "Choose\u2026";
  static constexpr std::string_view stopUsingTitle = "Stop Using";
  static constexpr std::string_view syncAcrossTitle = "Sync across computers\u2026";
  static constexpr std::string_view backUpTitle = "Back up\u2026";
  static constexpr std::string_view folderFooter =
      "Keep this computer's setup in step with your others through a folder you sync with your "
      "own tool. Per-device opt-out; vault secret values never sync.";
  // The folder chooser's message and confirm button.
  static constexpr std::string_view chooseFolderMessage =
      "Choose a folder you sync between your computers";
  static constexpr std::string_view chooseFolderButton = "Use Folder";

  explicit SyncPaneModel(ObservableUserDefaults& defaults);
  ~SyncPaneModel();
  SyncPaneModel(const SyncPaneModel&) = delete;
  SyncPaneModel& operator=(const SyncPaneModel&) = delete;

  // Runs after a switch, the folder or the import choice changed, by this pane or elsewhere.
  ObserverList::Token addObserver(ObserverList::Observer observer) {
    return observers_.add(std::move(observer));
  }
  void removeObserver(ObserverList::Token token) { observers_.remove(token); }

  // On unless a Boolean false is stored.
  bool autoSyncSkills() const;
  bool autoSyncRules() const;
  void setAutoSyncSkills(bool on);
  void setAutoSyncRules(bool on);

  // The stored folder (whether or not it is reachable now), none when nothing is chosen.
  std::optional<std::filesystem::path> folder() const;
  // The folder row: the folder's path, or the note that backups stay here.
  std::string folderText() const;
  bool showsStopUsing() const { return folder().has_value(); }
  static FolderRequest folderRequest();
  // The chooser's answer: a chosen folder is stored as its absolute path; a cancelled chooser
  // changes nothing.
  void chooseFolder(const std::optional<std::filesystem::path>& chosen);
  void stopUsingFolder();

  // The Import sheet is shown while this is set; only a chosen file sets it.
  const std::optional<ImportPackURL>& importURL() const { return importURL_; }
  void importPicked(const std::optional<std::filesystem::path>& pack);
  void importClosed();

 private:
  void changed() { observers_.notify(); }

  ObservableUserDefaults& defaults_;
  ObserverList observers_;
  ObserverList::Token skillsToken_ = 0;
  ObserverList::Token rulesToken_ = 0;
  ObserverList::Token folderToken_ = 0;
  std::optional<ImportPackURL> importURL_;
};

}  // namespace varno
