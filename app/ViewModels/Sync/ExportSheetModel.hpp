#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Managers/Support/ObserverList.hpp"
#include "Sync/PortableSetup.hpp"
#include "ViewModels/Components/FileChoice.hpp"
#include "ViewModels/Sync/PortabilityTint.hpp"

namespace varno {

class BackgroundWork;
class SetupExporter;
class SetupSnapshotter;

// The Export sheet: one snapshot of the live setup when the sheet appears (local-only servers,
// rules and skills included), what the pack will hold, whether server icons go in, and "Save…",
// which writes the pack on a worker with the values taken when the destination was confirmed.
// Main thread only; a write whose sheet went away still ends, and its outcome is shown nowhere.
class ExportSheetModel {
 public:
  enum class Phase { idle, writing, done, failed };

  struct CountRow {
    std::string_view symbol;
    std::string_view label;
    std::int64_t count = 0;

    bool operator==(const CountRow&) const = default;
  };

  struct SecretRow {
    std::string name;
    std::string usage;  // "1 server", "<n> servers"

    bool operator==(const SecretRow&) const = default;
  };

  // The footer's outcome line: a symbol and the text in one colour.
  struct Outcome {
    std::string_view symbol;
    std::string text;
    PortabilityTint tint;

    bool operator==(const Outcome&) const = default;
  };

  static constexpr int sheetWidth = 460;
  static constexpr int sheetHeight = 520;
  static constexpr std::string_view headerSymbol = "shippingbox.and.arrow.backward";
  static constexpr std::string_view title = "Export Setup";
  static constexpr std::string_view subtitle =
      "Back up or share your servers, rules, and skills as one .varnopack file.";
  static constexpr std::string_view readingText = "Reading your setup\u2026";
  static constexpr std::string_view summaryHeading = "In this pack";
  static constexpr std::string_view secretsHeading = "Secrets";
  static constexpr std::string_view secretsNoteSymbol = "lock.shield.fill";
  static constexpr std::string_view secretsNote =
      "Vault secret **values are not included**. The pack lists which vault secrets your servers "
      "need, by name only \u2014 whoever imports it supplies their own.";
  static constexpr std::string_view secretSymbol = "key.fill";
  static constexpr std::string_view noSecretsText = "No secrets referenced.";
  static constexpr std::string_view iconsTitle = "Include brand icons";
  static constexpr std::string_view iconsNote =
      "Bundles each server's icon into the pack so it looks right offline. Off by default \u2014 "
      "icons are re-fetched on import.";
  static constexpr std::string_view cancelTitle = "Cancel";
  static constexpr std::string_view doneTitle = "Done";
  static constexpr std::string_view saveTitle = "Save\u2026";
  static constexpr std::string_view proposedName = "MySetup.varnopack";

  ExportSheetModel(SetupSnapshotter& snapshotter, SetupExporter& exporter, BackgroundWork& work);
  ~ExportSheetModel();
  ExportSheetModel(const ExportSheetModel&) = delete;
  ExportSheetModel& operator=(const ExportSheetModel&) = delete;

  // The save panel of "Save…".
  static FileRequest saveRequest();

  ObserverList::Token addObserver(ObserverList::Observer observer) {
    return observers_.add(std::move(observer));
  }
  void removeObserver(ObserverList::Token token) { observers_.remove(token); }

  // The sheet is shown: the snapshot is taken, once per sheet.
  void appear();
  const std::optional<PortableSetup>& setup() const { return setup_; }

  // Servers, Rules, Skills, and Namespaces when the setup has any.
  std::vector<CountRow> countRows() const;
  std::vector<SecretRow> secretRows() const;
  // "These values are stored in plain text and will be included: <server> · <NAME>, …" for the
  // secret-looking values the pack carries as they are; none when there are none.
  std::optional<std::string> plainSecretsText() const;
  // "No secrets referenced." in place of the list.
  bool showsNoSecrets() const { return setup_ && setup_->requiredSecrets.empty(); }

  bool includeIcons() const { return includeIcons_; }
  void setIncludeIcons(bool on);

  Phase phase() const { return phase_; }
  std::optional<Outcome> outcome() const;
  bool saveEnabled() const { return setup_.has_value() && phase_ != Phase::writing; }
  bool saveBusy() const { return phase_ == Phase::writing; }
  // The left button closes the sheet: "Cancel" until a pack was written, then "Done", since there
  // is nothing left to cancel.
  std::string_view dismissTitle() const { return phase_ == Phase::done ? doneTitle : cancelTitle; }

  // The save panel's answer: a cancelled panel changes nothing (an earlier message stays);
  // a destination starts the write of the setup with the icons switch as it is now.
  void save(const std::optional<std::filesystem::path>& destination);

 private:
  void changed() { observers_.notify(); }

  SetupSnapshotter& snapshotter_;
  SetupExporter& exporter_;
  BackgroundWork& work_;
  ObserverList observers_;

  std::optional<PortableSetup> setup_;
  bool includeIcons_ = false;
  Phase phase_ = Phase::idle;
  std::string message_;
  std::shared_ptr<ExportSheetModel*> self_;
};

}  // namespace varno
