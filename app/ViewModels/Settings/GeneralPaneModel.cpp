/*
 * Reads and writes the general settings in the user defaults and offers the lists they are picked
 * from. Most setters only write their key: the observers registered in the constructor pass the
 * change on, and the getters then read the store afresh. The login switch works differently, as it
 * keeps its own copy in launchAtLogin_ and notifies by itself.
 */
#include "ViewModels/Settings/GeneralPaneModel.hpp"

#include <exception>

#include "Managers/Home/LoginItem.hpp"
#include "Managers/Servers/MCPServerManager.hpp"
#include "Managers/Trash/TrashManager.hpp"
#include "ViewModels/Shell/AppIconApplier.hpp"

namespace varno {

GeneralPaneModel::GeneralPaneModel(ObservableUserDefaults& defaults, MCPServerManager& servers,
                                   LoginItem& loginItem, AppIconApplier& iconApplier)
    : defaults_(defaults),
      servers_(servers),
      loginItem_(loginItem),
      iconApplier_(iconApplier),
      launchAtLogin_(loginItem.isEnabled()) {
  for (const auto key : {appearanceKey, accentColorNameKey, appIconChoiceKey, selectedNamespaceKey,
                         TrashManager::retentionDaysKey}) {
    defaultsTokens_.push_back(defaults_.addObserver(key, [this] { observers_.notify(); }));
  }
  serversToken_ = servers_.addObserver([this] { observers_.notify(); });
}

GeneralPaneModel::~GeneralPaneModel() {
  // The callbacks capture this, so they are all withdrawn here; the server manager and the
  // defaults must therefore outlive the pane.
  servers_.removeObserver(serversToken_);
  for (const auto token : defaultsTokens_) defaults_.removeObserver(token);
}

std::vector<GeneralPaneModel::Item> GeneralPaneModel::appearanceItems() {
  return {{"System", "system"}, {"Light", "light"}, {"Dark", "dark"}};
}

// The numbers are positions in appearanceItems(), so reordering that list means changing them here
// too.
std::size_t GeneralPaneModel::appearanceIndex() const {
  const auto stored = defaults_.string(appearanceKey);
  if (stored == "light") return 1;
  if (stored == "dark") return 2;
  return 0;
}

void GeneralPaneModel::setAppearance(std::string_view value) {
  // Nothing stored counts as "system", so picking System then writes nothing. An unknown stored
  // text is also shown as System, but it differs from "system" and is replaced when System is
  // picked.
  if (defaults_.string(appearanceKey).value_or("system") == value) return;
  defaults_.setString(appearanceKey, std::string(value));
}

std::string GeneralPaneModel::accentColorName() const {
  return defaults_.string(accentColorNameKey).value_or(std::string(defaultAccentColorName));
}

std::optional<AccentChoice> GeneralPaneModel::checkedAccent() const {
  return accentChoiceFromRawValue(accentColorName());
}

std::string_view GeneralPaneModel::accentLabel() const {
  return label(accentChoiceForStoredName(accentColorName()));
}

// With no name stored the accent reads as indigo, so picking indigo then leaves the key absent.
void GeneralPaneModel::setAccent(AccentChoice choice) {
  // Each write rebuilds the windows in the new colour: an unchanged name writes nothing.
  if (accentColorName() == rawValue(choice)) return;
  defaults_.setString(accentColorNameKey, std::string(rawValue(choice)));
}

AppIconChoice GeneralPaneModel::appIcon() const { return currentAppIconChoice(defaults_); }

void GeneralPaneModel::setAppIcon(AppIconChoice choice) {
  setAppIconChoice(defaults_, choice);
  iconApplier_.apply(choice);
}

std::vector<GeneralPaneModel::Item> GeneralPaneModel::namespaceItems() const {
  std::vector<Item> items{{std::string(allNamespacesTitle), ""}};
  for (const auto& group : servers_.namespaces()) items.push_back({group.name, group.name});
  return items;
}

std::optional<std::size_t> GeneralPaneModel::namespaceIndex() const {
  // Nothing stored reads as the empty string, which is the value of the "All" item, so the result
  // is index 0. The item list is built anew on each call, so an index holds only until the
  // namespaces change.
  const auto stored = defaults_.string(selectedNamespaceKey).value_or("");
  const auto items = namespaceItems();
  for (std::size_t index = 0; index < items.size(); ++index) {
    if (items[index].value == stored) return index;
  }
  return std::nullopt;
}

void GeneralPaneModel::setSelectedNamespace(const std::string& name) {
  defaults_.setString(selectedNamespaceKey, name);
}

std::vector<GeneralPaneModel::RetentionItem> GeneralPaneModel::retentionItems() {
  return {{"7 days", 7}, {"14 days", 14}, {"30 days", 30}, {"90 days", 90}, {"Never", 0}};
}

std::optional<std::size_t> GeneralPaneModel::retentionIndex() const {
  // A period of 30 gives index 2 and 0 gives index 4, while 45 matches no item and gives none.
  const auto days = TrashManager::retentionDays(defaults_);
  const auto items = retentionItems();
  for (std::size_t index = 0; index < items.size(); ++index) {
    if (items[index].days == days) return index;
  }
  return std::nullopt;
}

void GeneralPaneModel::setRetentionDays(std::int64_t days) {
  defaults_.setInteger(TrashManager::retentionDaysKey, days);
}

void GeneralPaneModel::setLaunchAtLogin(bool on) {
  if (on == launchAtLogin_) return;
  // Set before apply, because a failing apply overwrites it with the login item's real state;
  // setting it afterwards would lose that.
  launchAtLogin_ = on;
  // If registering throws and the item then reads as disabled, launchAtLogin_ is false again while
  // on is true, so the test below calls apply(false) once. There is no further retry.
  apply(on);
  // A failed change moves the switch back to the login item's real state, which is itself a
  // change of the switch: it asks for that state once more (a failure again is silent), so a
  // half-made registration is taken back.
  if (launchAtLogin_ != on) apply(launchAtLogin_);
  // Runs even when the switch ended where it began, so a view that has already moved its control
  // can put it back.
  observers_.notify();
}

// A call that returns normally leaves launchAtLogin_ as it is; only an exception makes it read the
// login item again.
void GeneralPaneModel::apply(bool on) {
  try {
    if (on) {
      loginItem_.registerItem();
    } else {
      loginItem_.unregisterItem();
    }
  } catch (const std::exception&) {
    // Not reported: the switch shows what the login item is now.
    launchAtLogin_ = loginItem_.isEnabled();
  }
}

}  // namespace varno
