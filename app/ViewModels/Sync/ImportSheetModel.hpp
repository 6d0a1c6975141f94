#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Managers/Support/ObserverList.hpp"
#include "Sync/PortableSetup.hpp"
#include "Sync/Setup/SetupApplier.hpp"
#include "ViewModels/Components/FileChoice.hpp"
#include "ViewModels/Sync/PortabilityTint.hpp"

namespace varno {

class BackgroundWork;
class SetupReader;
class SyncError;

// One pack file for which the Import sheet is shown; its identity is the file's path.
struct ImportPackURL {
  std::filesystem::path url;

  std::string id() const { return url.string(); }
  bool operator==(const ImportPackURL&) const = default;
};

// The Import sheet over one pack file: the pack is read once on a worker, then its servers are
// offered one by one (the portable ones ticked), its rules and skills as two switches and a
// value field per secret its servers need; "Import" hands the choice to the applier, which writes
// it on a worker (the window keeps answering; the import button shows a spinner) and publishes it
// on the main thread, and the sheet shows the report. A failed read or import shows its text
// instead. Main thread only; a read or an import that ends after the sheet went away is not
// shown, though the import's result still reaches the lists.
class ImportSheetModel {
 public:
  enum class ReadPhase { reading, unreadable, loaded };

  struct ServerRow {
    std::string name;
    // The icon's address from the server's provenance; none for a bundled icon or none at all.
    std::optional<std::string> iconURL;
    bool isRemote = false;
    // The pack's reason for a server that cannot run on another computer, or why the server
    // cannot be imported at all (it cannot be ticked then).
    std::optional<std::string> localOnlyReason;
    bool ticked = false;
    // Every row but the last has a divider under it.
    bool hasDivider = false;

    bool operator==(const ServerRow&) const = default;
  };

  struct SecretRow {
    std::string name;
    std::string usedBy;  // "used by a, b"
    std::string description;
    std::string value;  // what the user typed, "" when nothing

    bool operator==(const SecretRow&) const = default;
  };

  struct ReportGroup {
    std::string heading;  // "Installed (2)"
    std::string_view symbol;
    PortabilityTint tint;
    std::vector<std::string> items;

    bool operator==(const ReportGroup&) const = default;
  };

  static constexpr int sheetWidth = 520;
  static constexpr int sheetHeight = 600;
  static constexpr std::string_view headerSymbol = "shippingbox.and.arrow.forward";
  static constexpr std::string_view title = "Import Setup";
  static constexpr std::string_view readingText = "Reading pack\u2026";
  static constexpr std::string_view unreadableSymbol = "doc.questionmark";
  static constexpr std::string_view unreadableTitle = "Can't open this pack";
  static constexpr std::string_view serversHeading = "Servers";
  static constexpr std::string_view noServersText = "No servers in this pack.";
  static constexpr std::string_view serverFallbackSymbol = "shippingbox.fill";
  static constexpr int serverIconSize = 22;
  static constexpr std::string_view remoteBadge = "remote";
  static constexpr std::string_view localOnlySymbol = "exclamationmark.triangle.fill";
  static constexpr std::string_view alsoImportHeading = "Also import";
  static constexpr std::string_view secretsHeading = "Secrets";
  static constexpr std::string_view secretsNoteSymbol = "lock.shield.fill";
  static constexpr std::string_view secretsNote =
      "These servers reference secrets. Supply **your own** values, or leave them blank \u2014 "
      "the server still installs and you'll be prompted when it first runs.";
  static constexpr std::string_view secretPlaceholder = "your value (optional)";
  static constexpr std::string_view completeTitle = "Import complete";
  static constexpr std::string_view completeSymbol = "checkmark.circle.fill";
  // The rules and skills the import wrote.
  static constexpr std::string_view addedTitle = "Added";
  static constexpr std::string_view addedSymbol = "plus.circle";
  // Servers, rules and skills the import left out because this computer holds them already.
  static constexpr std::string_view alreadyPresentTitle = "Already present";
  static constexpr std::string_view alreadyPresentSymbol = "checkmark.circle";
  // How many of them the report lists before "…and <n> more".
  static constexpr std::size_t alreadyPresentShown = 10;
  static constexpr std::string_view warningsHeading = "Warnings";
  static constexpr std::string_view warningSymbol = "exclamationmark.triangle.fill";
  static constexpr std::string_view cancelTitle = "Cancel";
  static constexpr std::string_view importTitle = "Import";
  static constexpr std::string_view doneTitle = "Done";
  static constexpr std::string_view notAPackText =
      "This file isn't a readable .varnopack. It may be corrupted or the wrong kind of file.";

  ImportSheetModel(std::filesystem::path pack, SetupReader& reader, SetupApplier& applier,
                   BackgroundWork& work);
  ~ImportSheetModel();
  ImportSheetModel(const ImportSheetModel&) = delete;
  ImportSheetModel& operator=(const ImportSheetModel&) = delete;

  // The open panel of the Sync pane's "Import…".
  static FileRequest openRequest();
  // The user's text for a pack that cannot be read.
  static std::string message(const SyncError& error);

  ObserverList::Token addObserver(ObserverList::Observer observer) {
    return observers_.add(std::move(observer));
  }
  void removeObserver(ObserverList::Token token) { observers_.remove(token); }

  // The sheet is shown: the pack is read, once per sheet.
  void load();

  const std::filesystem::path& pack() const { return pack_; }
  // The pack's file name; a view cuts it in the middle when it has no room.
  std::string fileName() const;
  ReadPhase readPhase() const { return phase_; }
  // Why the pack cannot be shown, while unreadable.
  const std::string& unreadableMessage() const { return unreadableMessage_; }
  const std::optional<PortableSetup>& setup() const { return setup_; }

  // The review, while loaded.
  // "k of n selected"; none when the pack has no servers.
  std::optional<std::string> selectionText() const;
  std::vector<ServerRow> serverRows() const;
  const std::set<std::string>& selectedServers() const { return selectedServers_; }
  void setServerTicked(const std::string& name, bool ticked);
  // False for a server no import adds (one that reads this computer's environment).
  bool isTickable(const std::string& name) const;
  std::string rulesTitle() const;   // "Rules (n)"
  std::string skillsTitle() const;  // "Skills (n)"
  bool includeRules() const { return includeRules_; }
  bool includeSkills() const { return includeSkills_; }
  bool rulesEnabled() const;
  bool skillsEnabled() const;
  void setIncludeRules(bool on);
  void setIncludeSkills(bool on);
  // One row per secret a ticked server that can be imported needs and the vault here lacks;
  // typing is asked for nothing else.
  bool showsSecrets() const;
  std::vector<SecretRow> secretRows() const;
  void setSecretValue(const std::string& name, std::string value);

  // The footer: "Done" once there is a report; otherwise "Cancel" and, while loaded, "Import".
  bool showsDone() const { return report_.has_value(); }
  bool showsImport() const { return phase_ == ReadPhase::loaded && !report_; }
  bool applying() const { return applying_; }
  bool importEnabled() const;
  // What "Import" hands to the applier now: the typed secrets of the rows shown, without the
  // empty ones.
  ImportChoices choices() const;
  void runImport();

  // The report, once the import ended.
  const std::optional<ApplyReport>& report() const { return report_; }
  std::vector<ReportGroup> reportGroups() const;

 private:
  void changed() { observers_.notify(); }
  void loaded(PortableSetup setup);
  const PortableServer* server(const std::string& name) const;

  std::filesystem::path pack_;
  SetupReader& reader_;
  SetupApplier& applier_;
  BackgroundWork& work_;
  ObserverList observers_;

  ReadPhase phase_ = ReadPhase::reading;
  bool started_ = false;
  std::string unreadableMessage_;
  std::optional<PortableSetup> setup_;
  std::set<std::string> selectedServers_;
  bool includeRules_ = true;
  bool includeSkills_ = true;
  std::map<std::string, std::string> secretValues_;
  bool applying_ = false;
  std::optional<ApplyReport> report_;
  // A read that ends after the sheet went away finds it gone through this.
  std::shared_ptr<ImportSheetModel*> self_;
};

}  // namespace varno
