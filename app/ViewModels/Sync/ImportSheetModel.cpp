/*
 * Takes one pack from file to imported setup in two worker runs: load reads it, and runImport has
 * the applier write what was chosen. Between the two, the setters change the ticks, switches and
 * typed secrets, while the row and text getters derive what is shown from setup_ and that state on
 * each call. phase_, applying_ and report_ gate the steps, so Import is open only after a good
 * read, while no write runs and before a report exists. The workers get copies of the data they
 * need, and their completions reach the model only through the cell in self_.
 */
#include "ViewModels/Sync/ImportSheetModel.hpp"

#include <algorithm>
#include <exception>
#include <variant>

#include "Managers/Support/BackgroundWork.hpp"
#include "Sync/EnvironmentReferences.hpp"
#include "Sync/SetupReader.hpp"
#include "Sync/SyncError.hpp"

namespace varno {

namespace fs = std::filesystem;

ImportSheetModel::ImportSheetModel(fs::path pack, SetupReader& reader, SetupApplier& applier,
                                   BackgroundWork& work)
    : pack_(std::move(pack)),
      reader_(reader),
      applier_(applier),
      work_(work),
      self_(std::make_shared<ImportSheetModel*>(this)) {}

// Completions still waiting hold a weak pointer to this cell. Clearing it means that even one that
// manages to lock the cell finds no model and returns.
ImportSheetModel::~ImportSheetModel() { *self_ = nullptr; }

FileRequest ImportSheetModel::openRequest() {
  return {std::string(title), "Varno setup (*.varnopack)", std::string(importTitle), "", ""};
}

std::string ImportSheetModel::message(const SyncError& error) {
  switch (error.kind()) {
    case SyncError::Kind::malformed:
      return "The pack's contents couldn't be read.\n" + error.message();
    case SyncError::Kind::unsupportedVersion:
      return "This pack was made by a newer version of Varno (format " +
             std::to_string(error.version()) + "). Update Varno to import it.";
    case SyncError::Kind::notAPack:
      return std::string(notAPackText);
    case SyncError::Kind::tooLarge:
      return "This pack is too large to import safely.";
  }
  // Reached only if the kind matches none of the cases above; the user then gets the general text.
  return std::string(notAPackText);
}

void ImportSheetModel::load() {
  // The phase alone would not stop a second call made while the first read is still running,
  // because it stays at reading until that read ends; started_ covers that gap and is never reset.
  if (started_ || phase_ != ReadPhase::reading) return;
  started_ = true;
  using Outcome = std::variant<PortableSetup, std::string>;
  std::weak_ptr<ImportSheetModel*> self = self_;
  // The worker part captures the path by copy and the reader by reference, never the model, so the
  // sheet may close during the read. The reader has to outlive the run.
  work_.run(
      [&reader = reader_, pack = pack_]() -> Outcome {
        // Failures become the text alternative of Outcome, so no exception leaves the worker and
        // the completion has just two cases to tell apart.
        try {
          return reader.read(pack);
        } catch (const SyncError& error) {
          return message(error);
        } catch (...) {
          return std::string(notAPackText);
        }
      },
      [self](Outcome outcome) {
        const auto alive = self.lock();
        if (!alive || !*alive) return;
        ImportSheetModel& model = **alive;
        if (auto* text = std::get_if<std::string>(&outcome)) {
          model.unreadableMessage_ = std::move(*text);
          model.phase_ = ReadPhase::unreadable;
          model.changed();
          return;
        }
        model.loaded(std::get<PortableSetup>(std::move(outcome)));
      });
}

// Sets the starting choice for a pack that was read: a server is ticked when it runs here and the
// applier does not refuse it. One that is not refused but does not run here starts unticked, and
// the user can still tick it.
void ImportSheetModel::loaded(PortableSetup setup) {
  selectedServers_.clear();
  for (const auto& server : setup.servers) {
    if (applier_.runsHere(server, setup) && !SetupApplier::refusal(server)) {
      selectedServers_.insert(server.name);
    }
  }
  // Both flags are true by default, and importEnabled counts either as something to import.
  // Turning them off for empty lists keeps a pack with nothing in it from enabling Import.
  includeRules_ = !setup.rules.empty();
  includeSkills_ = !setup.skills.empty();
  // The move comes last because the loop and the two flags above still read from setup.
  setup_ = std::move(setup);
  phase_ = ReadPhase::loaded;
  changed();
}

std::string ImportSheetModel::fileName() const { return pack_.filename().string(); }

std::optional<std::string> ImportSheetModel::selectionText() const {
  if (!setup_ || setup_->servers.empty()) return std::nullopt;
  return std::to_string(selectedServers_.size()) + " of " + std::to_string(setup_->servers.size()) +
         " selected";
}

std::vector<ImportSheetModel::ServerRow> ImportSheetModel::serverRows() const {
  std::vector<ServerRow> rows;
  if (!setup_) return rows;
  const auto& servers = setup_->servers;
  for (const auto& server : servers) {
    ServerRow row;
    row.name = server.name;
    if (server.provenance && server.provenance->iconRef &&
        server.provenance->iconRef->kind == IconRef::Kind::url) {
      row.iconURL = server.provenance->iconRef->value;
    }
    row.isRemote = server.transport.kind == Transport::Kind::remote;
    // A row shows one reason. The environment reference wins, and the pack's own local-only reason
    // is used only when there is none.
    if (auto reason = environmentReferenceReason(server)) {
      row.localOnlyReason = std::move(reason);
    } else if (server.portability.kind == Portability::Kind::localOnly) {
      row.localOnlyReason = server.portability.reason;
    }
    row.ticked = selectedServers_.contains(server.name);
    // No divider under a row named as the pack's last server.
    row.hasDivider = server.name != servers.back().name;
    rows.push_back(std::move(row));
  }
  return rows;
}

// The result points into setup_, so it holds only until setup_ is replaced. Before a pack is
// loaded, or for an unknown name, it is null, which isTickable turns into false.
const PortableServer* ImportSheetModel::server(const std::string& name) const {
  if (!setup_) return nullptr;
  for (const auto& server : setup_->servers) {
    if (server.name == name) return &server;
  }
  return nullptr;
}

bool ImportSheetModel::isTickable(const std::string& name) const {
  const PortableServer* found = server(name);
  return found != nullptr && !SetupApplier::refusal(*found);
}

void ImportSheetModel::setServerTicked(const std::string& name, bool ticked) {
  // The ticks are frozen once there is a report. During a running import they can still change,
  // which does not touch the copy the worker has.
  if (phase_ != ReadPhase::loaded || report_) return;
  // Only ticking is checked; removing a tick is allowed for any name.
  if (ticked && !isTickable(name)) return;
  // insert and erase tell whether the set really changed, so repeating the current state notifies
  // nobody.
  const bool changedNow =
      ticked ? selectedServers_.insert(name).second : selectedServers_.erase(name) > 0;
  if (changedNow) changed();
}

std::string ImportSheetModel::rulesTitle() const {
  return "Rules (" + std::to_string(setup_ ? setup_->rules.size() : 0) + ")";
}

std::string ImportSheetModel::skillsTitle() const {
  return "Skills (" + std::to_string(setup_ ? setup_->skills.size() : 0) + ")";
}

bool ImportSheetModel::rulesEnabled() const { return setup_ && !setup_->rules.empty(); }

bool ImportSheetModel::skillsEnabled() const { return setup_ && !setup_->skills.empty(); }

void ImportSheetModel::setIncludeRules(bool on) {
  // The switch of an empty list cannot be turned on, which keeps the false that loaded gave it.
  if (!rulesEnabled() || report_ || includeRules_ == on) return;
  includeRules_ = on;
  changed();
}

void ImportSheetModel::setIncludeSkills(bool on) {
  if (!skillsEnabled() || report_ || includeSkills_ == on) return;
  includeSkills_ = on;
  changed();
}

bool ImportSheetModel::showsSecrets() const { return !secretRows().empty(); }

// Rows are built anew on each call from the ticks, the vault and the typed values. Typed text is
// kept by secret name apart from the rows, so unticking a server hides its field and ticking it
// again brings the text back.
std::vector<ImportSheetModel::SecretRow> ImportSheetModel::secretRows() const {
  std::vector<SecretRow> rows;
  if (!setup_) return rows;
  for (const auto& secret : setup_->requiredSecrets) {
    // Asked only when an import would use it: a ticked server that can be added refers to it
    // and this computer's vault does not hold it already.
    const bool needed =
        std::any_of(secret.usedBy.begin(), secret.usedBy.end(), [this](const std::string& name) {
          return selectedServers_.contains(name) && isTickable(name);
        });
    if (!needed || applier_.holdsSecret(secret.name)) continue;
    SecretRow row;
    row.name = secret.name;
    row.usedBy = "used by ";
    // Names all servers the pack lists for this secret, including those not ticked now.
    for (std::size_t index = 0; index < secret.usedBy.size(); ++index) {
      if (index > 0) row.usedBy += ", ";
      row.usedBy += secret.usedBy[index];
    }
    row.description = secret.description;
    if (const auto typed = secretValues_.find(secret.name); typed != secretValues_.end()) {
      row.value = typed->second;
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

void ImportSheetModel::setSecretValue(const std::string& name, std::string value) {
  // A name not seen before gets an empty entry here, so setting it to an empty value compares
  // equal and returns without notifying.
  auto& stored = secretValues_[name];
  if (stored == value) return;
  stored = std::move(value);
  changed();
}

bool ImportSheetModel::importEnabled() const {
  if (!showsImport() || applying_) return false;
  return !selectedServers_.empty() || includeRules_ || includeSkills_;
}

ImportChoices ImportSheetModel::choices() const {
  ImportChoices result;
  result.selectedServers = selectedServers_;
  result.includeRules = includeRules_;
  result.includeSkills = includeSkills_;
  // Values go as typed, spaces included; only an empty field is left out, and so is a value
  // whose field is no longer shown.
  for (const auto& row : secretRows()) {
    if (!row.value.empty()) result.secretValues.emplace(row.name, row.value);
  }
  return result;
}

void ImportSheetModel::runImport() {
  if (!importEnabled() || !setup_) return;
  // Set before observers are told, so they already see Import disabled and the busy state; it also
  // makes a second call return at the check above.
  applying_ = true;
  changed();
  // The choice as it stands now: what the user changes while the import runs does not reach it.
  using Outcome = std::variant<ApplyReport, std::string>;
  std::weak_ptr<ImportSheetModel*> self = self_;
  // The captures are evaluated here, before the worker starts, so choices reads the model and asks
  // the applier about the vault on the calling thread.
  work_.run(
      [&applier = applier_, setup = *setup_, taken = choices()]() -> Outcome {
        try {
          return applier.write(setup, taken);
        } catch (const std::exception& error) {
          return std::string("Import failed: ") + error.what();
        } catch (...) {
          return std::string("Import failed: unknown error");
        }
      },
      [self, &applier = applier_](Outcome outcome) {
        // The lists show what was written whether or not the sheet is still open.
        applier.publish();
        const auto alive = self.lock();
        if (!alive || !*alive) return;
        ImportSheetModel& model = **alive;
        if (auto* text = std::get_if<std::string>(&outcome)) {
          // A failed import uses the same screen as a failed read. Leaving the loaded phase hides
          // Import, and load will not run again, so this sheet offers no second try.
          model.unreadableMessage_ = std::move(*text);
          model.phase_ = ReadPhase::unreadable;
        } else {
          model.report_ = std::get<ApplyReport>(std::move(outcome));
        }
        model.applying_ = false;
        model.changed();
      });
}

// Groups come in a fixed order, and an empty one is left out. Headings carry the item count, so
// two installed servers give "Installed (2)".
std::vector<ImportSheetModel::ReportGroup> ImportSheetModel::reportGroups() const {
  std::vector<ReportGroup> groups;
  if (!report_) return groups;
  const auto add = [&groups](std::string_view title, std::string_view symbol, PortabilityTint tint,
                             const std::vector<std::string>& items) {
    if (items.empty()) return;
    groups.push_back(
        {std::string(title) + " (" + std::to_string(items.size()) + ")", symbol, tint, items});
  };
  add("Installed", "square.and.arrow.down.fill", PortabilityTint::primary, report_->installed);
  // Every rule and skill written, by the name it has here, so none arrives unseen.
  add(addedTitle, addedSymbol, PortabilityTint::primary, report_->added);
  // A setup imported twice holds nothing new: its whole library would be listed here.
  std::vector<std::string> present(
      report_->alreadyPresent.begin(),
      report_->alreadyPresent.begin() + static_cast<std::ptrdiff_t>(std::min(
                                            report_->alreadyPresent.size(), alreadyPresentShown)));
  // With 13 items already present, the first 10 are copied and this adds "…and 3 more"; with
  // exactly 10, nothing is added.
  if (report_->alreadyPresent.size() > alreadyPresentShown) {
    present.push_back("\u2026and " +
                      std::to_string(report_->alreadyPresent.size() - alreadyPresentShown) +
                      " more");
  }
  if (!present.empty()) {
    // Not built through add, which would count the shortened list: for 13 items the heading must
    // say 13, not the 11 lines shown.
    groups.push_back({std::string(alreadyPresentTitle) + " (" +
                          std::to_string(report_->alreadyPresent.size()) + ")",
                      alreadyPresentSymbol, PortabilityTint::secondary, std::move(present)});
  }
  add("Skipped", "minus.circle", PortabilityTint::secondary, report_->skipped);
  add("Secrets stored", "key.fill", PortabilityTint::primary, report_->secretsStored);
  return groups;
}

}  // namespace varno
