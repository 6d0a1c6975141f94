/*
 * Holds one window's navigation state and tells observers which property changed. Most setters go
 * through assign, which drops equal values, stores the new one and only then notifies, so an
 * observer that reads the model back sees the change. Search texts sit in a map by section and
 * bypass assign. Only the inspector's visibility is written to the user defaults.
 */
#include "ViewModels/Shell/AppModel.hpp"

#include <utility>

namespace varno {

AppModel::AppModel(UserDefaults& defaults)
    : defaults_(defaults),
      inspectorVisible_(defaults.boolean(inspectorVisibleKey).value_or(true)) {}

AppModel::Token AppModel::addObserver(Observer observer) {
  const auto token = nextToken_++;
  observers_.emplace(token, std::move(observer));
  return token;
}

void AppModel::removeObserver(Token token) { observers_.erase(token); }

void AppModel::notify(Property property) {
  // Iterates over a copy, so an observer may add or remove observers while it is being told. One
  // removed during the round is still called in that round, and one added waits for the next
  // change.
  const auto snapshot = observers_;
  for (const auto& [token, observer] : snapshot) observer(property);
}

template <typename T>
void AppModel::assign(T& field, T value, Property property) {
  if (field == value) return;
  field = std::move(value);
  notify(property);
}

void AppModel::setCurrentSection(AppSection section) {
  assign(currentSection_, section, Property::currentSection);
}

std::string AppModel::searchText() const { return searchText(currentSection_); }

std::string AppModel::searchText(AppSection section) const {
  const auto found = searchTexts_.find(section);
  // A section that has never had a text reads as empty, and the lookup adds no entry for it.
  return found == searchTexts_.end() ? std::string() : found->second;
}

void AppModel::setSearchText(std::string text) {
  searchTexts_[currentSection_] = std::move(text);
  notify(Property::searchTexts);
}

// Search texts go first, so an observer told of the new section already reads that section's text.
// Each later setter notifies on its own, so observers may see the new section while the selections
// are still the old ones. Inspector visibility is not taken over.
void AppModel::takeNavigationFrom(const AppModel& other) {
  if (searchTexts_ != other.searchTexts_) {
    searchTexts_ = other.searchTexts_;
    notify(Property::searchTexts);
  }
  setCurrentSection(other.currentSection_);
  setViewMode(other.viewMode_);
  setSelectedServerID(other.selectedServerID_);
  setSelectedSkillID(other.selectedSkillID_);
  setSelectedRuleID(other.selectedRuleID_);
  setSelectedSecretID(other.selectedSecretID_);
  setSelectedRegistryServer(other.selectedRegistryServer_);
  setSelectedSkillGroup(other.selectedSkillGroup_);
  setDiscoverSource(other.discoverSource_);
}

void AppModel::setViewMode(ViewMode mode) { assign(viewMode_, mode, Property::viewMode); }

void AppModel::setSelectedServerID(Selection id) {
  assign(selectedServerID_, std::move(id), Property::selectedServerID);
}
void AppModel::setSelectedSkillID(Selection id) {
  assign(selectedSkillID_, std::move(id), Property::selectedSkillID);
}
void AppModel::setSelectedRuleID(Selection id) {
  assign(selectedRuleID_, std::move(id), Property::selectedRuleID);
}
void AppModel::setSelectedSecretID(Selection name) {
  assign(selectedSecretID_, std::move(name), Property::selectedSecretID);
}
void AppModel::setSelectedRegistryServer(Selection name) {
  assign(selectedRegistryServer_, std::move(name), Property::selectedRegistryServer);
}
void AppModel::setSelectedSkillGroup(Selection id) {
  assign(selectedSkillGroup_, std::move(id), Property::selectedSkillGroup);
}

void AppModel::setDiscoverSource(DiscoverSource source) {
  assign(discoverSource_, source, Property::discoverSource);
}

void AppModel::setInspectorVisible(bool visible) {
  // Stored before assign notifies, so an observer that reads the default finds the new value.
  defaults_.setBoolean(inspectorVisibleKey, visible);
  assign(inspectorVisible_, visible, Property::inspectorVisible);
}

}  // namespace varno
