#include "ViewModels/Shell/SelectionByName.hpp"

#include "Managers/Servers/MCPServerManager.hpp"

namespace varno {

SelectionByName::SelectionByName(AppModel& model, Binding binding)
    : model_(model), binding_(std::move(binding)) {
  modelToken_ = model_.addObserver([this](AppModel::Property property) {
    if (property == binding_.property) selectionChanged();
  });
  unsubscribe_ = binding_.subscribe([this] { listChanged(); });
  selectionChanged();
}

SelectionByName::~SelectionByName() {
  model_.removeObserver(modelToken_);
  if (unsubscribe_) unsubscribe_();
}

void SelectionByName::selectionChanged() {
  // An id the list does not know follows no name: it stays as stale as it was set.
  const auto id = binding_.get();
  name_ = id ? binding_.nameOf(*id) : std::nullopt;
}

void SelectionByName::listChanged() {
  if (!name_) return;
  const auto id = binding_.idOf(*name_);
  if (!id) {
    name_.reset();
    if (binding_.get()) binding_.set(std::nullopt);
    return;
  }
  if (binding_.get() != id) binding_.set(id);
}

std::unique_ptr<SelectionByName> SelectionByName::forServers(AppModel& model,
                                                             MCPServerManager& servers) {
  Binding binding;
  binding.property = AppModel::Property::selectedServerID;
  binding.get = [&model] { return model.selectedServerID(); };
  binding.set = [&model](AppModel::Selection id) { model.setSelectedServerID(std::move(id)); };
  binding.nameOf = [&servers](const std::string& id) -> std::optional<std::string> {
    for (const auto& server : servers.servers()) {
      if (server.id == id) return server.name;
    }
    return std::nullopt;
  };
  binding.idOf = [&servers](const std::string& name) -> std::optional<std::string> {
    for (const auto& server : servers.servers()) {
      if (server.name == name) return server.id;
    }
    return std::nullopt;
  };
  binding.subscribe = [&servers](std::function<void()> changed) -> std::function<void()> {
    const auto token = servers.addObserver(std::move(changed));
    return [&servers, token] { servers.removeObserver(token); };
  };
  return std::make_unique<SelectionByName>(model, std::move(binding));
}

}  // namespace varno
