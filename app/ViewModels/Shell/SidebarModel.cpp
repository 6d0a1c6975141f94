/*
 * Builds the rows afresh from the model and the trash on each call, so no copy can go stale.
 * Changes from either source reach observers through one list, and a selection is written to the
 * model, not kept here.
 */
#include "ViewModels/Shell/SidebarModel.hpp"

#include "Managers/Trash/TrashManager.hpp"

namespace varno {

SidebarModel::SidebarModel(AppModel& model, TrashManager& trash) : model_(model), trash_(trash) {
  modelToken_ = model_.addObserver([this](AppModel::Property property) {
    if (property == AppModel::Property::currentSection) observers_.notify();
  });
  trashToken_ = trash_.addObserver([this] { observers_.notify(); });
}

SidebarModel::~SidebarModel() {
  model_.removeObserver(modelToken_);
  trash_.removeObserver(trashToken_);
}

std::vector<SidebarModel::Row> SidebarModel::rows() const {
  std::vector<Row> rows;
  for (const auto section : allAppSections) {
    Row row{section, std::string(title(section)), std::string(sidebarSymbol(section)), {}};
    // Three trashed items give the badge "3"; with none the optional stays empty.
    if (section == AppSection::trash && !trash_.items().empty()) {
      row.badge = std::to_string(trash_.items().size());
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

void SidebarModel::select(std::optional<AppSection> section) {
  if (section) model_.setCurrentSection(*section);
}

}  // namespace varno
