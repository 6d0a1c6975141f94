/*
 * Prepares the export sheet's figures from one snapshot of the setup and writes that same snapshot
 * to the chosen file. The row and notice methods read what appear has stored, and save copies it
 * into a background job. The job's result comes back as a phase and a message, which outcome turns
 * into the line shown. Before appear there is no snapshot, so the rows are empty and the notice is
 * absent.
 */
#include "ViewModels/Sync/ExportSheetModel.hpp"

#include <exception>

#include "Managers/Support/BackgroundWork.hpp"
#include "Sync/PlainSecretValues.hpp"
#include "Sync/Setup/SetupSnapshotter.hpp"
#include "Sync/SetupExporter.hpp"

namespace varno {

namespace fs = std::filesystem;

ExportSheetModel::ExportSheetModel(SetupSnapshotter& snapshotter, SetupExporter& exporter,
                                   BackgroundWork& work)
    : snapshotter_(snapshotter),
      exporter_(exporter),
      work_(work),
      self_(std::make_shared<ExportSheetModel*>(this)) {}

// A write may still be running; its result then finds the handle expired or the pointer cleared.
ExportSheetModel::~ExportSheetModel() { *self_ = nullptr; }

FileRequest ExportSheetModel::saveRequest() {
  return {std::string(title), "Varno setup (*.varnopack)", "Export", std::string(proposedName),
          "varnopack"};
}

void ExportSheetModel::appear() {
  // Showing the sheet again keeps the first snapshot, so setup changes made since are not
  // exported.
  if (setup_) return;
  setup_ = snapshotter_.snapshot(SnapshotOptions{true, true, true});
  changed();
}

std::vector<ExportSheetModel::CountRow> ExportSheetModel::countRows() const {
  if (!setup_) return {};
  std::vector<CountRow> rows{
      {"server.rack", "Servers", std::int64_t(setup_->servers.size())},
      {"doc.text", "Rules", std::int64_t(setup_->rules.size())},
      {"wand.and.stars", "Skills", std::int64_t(setup_->skills.size())},
  };
  // The three rows above stay even at zero; this one appears when there is something to count.
  if (!setup_->namespaces.empty()) {
    rows.push_back({"square.stack.3d.up", "Namespaces", std::int64_t(setup_->namespaces.size())});
  }
  return rows;
}

std::optional<std::string> ExportSheetModel::plainSecretsText() const {
  if (!setup_) return std::nullopt;
  return plainSecretsNotice(plainSecretValues(*setup_));
}

std::vector<ExportSheetModel::SecretRow> ExportSheetModel::secretRows() const {
  std::vector<SecretRow> rows;
  if (!setup_) return rows;
  for (const auto& secret : setup_->requiredSecrets) {
    const auto users = secret.usedBy.size();
    rows.push_back(
        {secret.name, users == 1 ? std::string("1 server") : std::to_string(users) + " servers"});
  }
  return rows;
}

void ExportSheetModel::setIncludeIcons(bool on) {
  if (includeIcons_ == on) return;
  includeIcons_ = on;
  changed();
}

std::optional<ExportSheetModel::Outcome> ExportSheetModel::outcome() const {
  switch (phase_) {
    case Phase::done:
      return Outcome{"checkmark.circle.fill", message_, PortabilityTint::green};
    case Phase::failed:
      return Outcome{"exclamationmark.triangle.fill", message_, PortabilityTint::red};
    case Phase::idle:
    case Phase::writing:
      break;
  }
  return std::nullopt;
}

void ExportSheetModel::save(const std::optional<fs::path>& destination) {
  // A missing or empty destination leaves the phase as it was. The lines below read setup_
  // unchecked and rely on saveEnabled for it to be set.
  if (!saveEnabled() || !destination || destination->empty()) return;
  phase_ = Phase::writing;
  changed();
  // The success text is made before the job starts: one server to home.varnopack gives "Exported 1
  // server to home.varnopack.", while zero takes the plural.
  const std::size_t servers = setup_->servers.size();
  std::string done = "Exported " + std::to_string(servers) + " server" + (servers == 1 ? "" : "s") +
                     " to " + destination->filename().string() + ".";
  std::weak_ptr<ExportSheetModel*> self = self_;
  // What the worker writes is fixed here: later changes on the sheet do not reach it.
  work_.run(
      [&exporter = exporter_, setup = *setup_, icons = includeIcons_,
       target = *destination]() -> std::optional<std::string> {
        // Failures become text, so no exception leaves the job, and no text means success. The
        // exporter is held by reference and has to outlive the write.
        try {
          exporter.write(setup, icons, target);
          return std::nullopt;
        } catch (const std::exception& error) {
          return std::string(error.what());
        } catch (...) {
          return std::string("unknown error");
        }
      },
      [self, done = std::move(done)](std::optional<std::string> failure) {
        // Closing the sheet drops the message, not the write, which has already ended here.
        const auto alive = self.lock();
        if (!alive || !*alive) return;
        ExportSheetModel& model = **alive;
        model.phase_ = failure ? Phase::failed : Phase::done;
        model.message_ = failure ? "Export failed: " + *failure : done;
        model.changed();
      });
}

}  // namespace varno
