#pragma once

#include <functional>
#include <memory>

#include "Managers/Support/ObservableUserDefaults.hpp"
#include "VarnoControlPlane/Dispatcher.hpp"

namespace varno {

class BackupCoordinator;
class FeedbackServices;
class FilePicker;
class FolderPicker;
class ImageCache;
class LoginItem;
class SyncSettingsBuilder;
struct SetupPortability;
struct ShellManagers;
class TrashManager;
class UninstallCoordinator;
class UpdaterController;

// The shared managers and services a window's screens read, handed down by reference (the
// application passes the shared instances, tests their own).
struct AppContext {
  ObservableUserDefaults& defaults;
  Dispatcher& dispatcher;
  TrashManager& trash;
  UpdaterController* updater = nullptr;  // none: "Check for Updates…" stays disabled
  ShellManagers* shell = nullptr;        // required by the main window
  FolderPicker* folderPicker = nullptr;  // none: the desktop's folder dialog
  ImageCache* imageCache = nullptr;      // none: icons show their symbols
  FeedbackServices* feedback = nullptr;  // none: "Send Feedback…" stays disabled
  FilePicker* filePicker = nullptr;      // none: the desktop's file dialog
  LoginItem* loginItem = nullptr;        // none: "Launch Varno at login" stays off
  // The application's one backup coordinator, which the Backup sheet shows; none: no sheet.
  BackupCoordinator* backups = nullptr;
  SyncSettingsBuilder* setupSync = nullptr;  // none: the Sync sheet cannot open
  // Makes the coordinator of each uninstall section; none: the section is a placeholder.
  std::function<std::unique_ptr<UninstallCoordinator>()> makeUninstall = nullptr;
  // The snapshot, applier, pack writer and reader of the Export and Import sheets; none: both
  // stay disabled.
  SetupPortability* portability = nullptr;
};

}  // namespace varno
