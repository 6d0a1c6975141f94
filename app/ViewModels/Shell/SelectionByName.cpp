/*
 * Two events drive this code. A changed selection looks up and stores the name behind the id; a
 * republished list turns that stored name back into an id and writes it to the model. The
 * manager-specific parts sit in a Binding, which listBinding builds for any manager with a list
 * and observers, and the forServers and forRules factories complete with the model's getter and
 * setter.
 */
#include "ViewModels/Shell/SelectionByName.hpp"

#include "Managers/Rules/SystemRuleManager.hpp"
#include "Managers/Servers/MCPServerManager.hpp"

namespace varno {

SelectionByName::SelectionByName(AppModel& model, Binding binding)
    : model_(model), binding_(std::move(binding)) {
  modelToken_ = model_.addObserver([this](AppModel::Property property) {
    if (property == binding_.property) selectionChanged();
  });
  unsubscribe_ = binding_.subscribe([this] { listChanged(); });
  // Picks up a selection made before this object existed, which no observer call would report.
  selectionChanged();
}

SelectionByName::~SelectionByName() {
  model_.removeObserver(modelToken_);
  // An empty std::function throws when called, so a binding that gives none back is skipped.
  if (unsubscribe_) unsubscribe_();
}

void SelectionByName::selectionChanged() {
  // An id the list does not know follows no name: it stays as stale as it was set.
  const auto id = binding_.get();
  name_ = id ? binding_.nameOf(*id) : std::nullopt;
}

// Example: "files" was selected as id A and the reload lists it as B. idOf("files") gives B, the
// model still holds A, so B is set. Had the id stayed A, nothing would be written.
void SelectionByName::listChanged() {
  if (!name_) return;
  const auto id = binding_.idOf(*name_);
  if (!id) {
    name_.reset();
    // Skipped when nothing is selected, so the model gets no needless write.
    if (binding_.get()) binding_.set(std::nullopt);
    return;
  }
  if (binding_.get() != id) binding_.set(id);
}

namespace {

// A binding over a manager's list of items, each with an id and a name that outlives reloads.
template <typename Manager, typename List, typename Id, typename Name>
SelectionByName::Binding listBinding(Manager& manager, List list, Id id, Name name) {
  // The lambdas hold the manager by reference, so it must outlive the binding and the
  // SelectionByName that owns it. The caller still has to fill in property, get and set.
  SelectionByName::Binding binding;
  binding.nameOf = [&manager, list, id, name](const std::string& wanted) -> std::optional<std::string> {
    for (const auto& item : list(manager)) {
      if (id(item) == wanted) return name(item);
    }
    return std::nullopt;
  };
  binding.idOf = [&manager, list, id, name](const std::string& wanted) -> std::optional<std::string> {
    // The first match wins, so of two items with the same name the earlier one gets selected.
    for (const auto& item : list(manager)) {
      if (name(item) == wanted) return id(item);
    }
    return std::nullopt;
  };
  binding.subscribe = [&manager](std::function<void()> changed) -> std::function<void()> {
    const auto token = manager.addObserver(std::move(changed));
    return [&manager, token] { manager.removeObserver(token); };
  };
  return binding;
}

}  // namespace

std::unique_ptr<SelectionByName> SelectionByName::forServers(AppModel& model,
                                                             MCPServerManager& servers) {
  auto binding = listBinding(
      servers, [](MCPServerManager& each) -> decltype(auto) { return each.servers(); },
      [](const auto& server) { return server.id; }, [](const auto& server) { return server.name; });
  binding.property = AppModel::Property::selectedServerID;
  binding.get = [&model] { return model.selectedServerID(); };
  binding.set = [&model](AppModel::Selection id) { model.setSelectedServerID(std::move(id)); };
  return std::make_unique<SelectionByName>(model, std::move(binding));
}

std::unique_ptr<SelectionByName> SelectionByName::forRules(AppModel& model,
                                                           SystemRuleManager& rules) {
  auto binding = listBinding(
      rules, [](SystemRuleManager& each) -> decltype(auto) { return each.rules(); },
      [](const auto& rule) { return rule.id; }, [](const auto& rule) { return rule.filename; });
  binding.property = AppModel::Property::selectedRuleID;
  binding.get = [&model] { return model.selectedRuleID(); };
  binding.set = [&model](AppModel::Selection id) { model.setSelectedRuleID(std::move(id)); };
  return std::make_unique<SelectionByName>(model, std::move(binding));
}

}  // namespace varno
