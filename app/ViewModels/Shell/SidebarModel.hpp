#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Managers/Support/ObserverList.hpp"
#include "ViewModels/Shell/AppModel.hpp"

namespace varno {

class TrashManager;

// The main window's sidebar: one row per section in order, the trash row badged with the number
// of trashed items (no badge when the trash is empty), and the selection, which always names a
// section.
class SidebarModel {
 public:
  struct Row {
    AppSection section;
    std::string title;
    std::string symbol;
    std::optional<std::string> badge;
  };

  SidebarModel(AppModel& model, TrashManager& trash);
  ~SidebarModel();
  SidebarModel(const SidebarModel&) = delete;
  SidebarModel& operator=(const SidebarModel&) = delete;

  static constexpr std::string_view navigationTitle = "Varno";

  std::vector<Row> rows() const;
  AppSection selection() const { return model_.currentSection(); }
  // An empty selection (a click beside the rows) keeps the current section.
  void select(std::optional<AppSection> section);

  // Runs when the rows or the selection change.
  ObserverList::Token addObserver(ObserverList::Observer observer) {
    return observers_.add(std::move(observer));
  }
  void removeObserver(ObserverList::Token token) { observers_.remove(token); }

 private:
  AppModel& model_;
  TrashManager& trash_;
  AppModel::Token modelToken_;
  ObserverList::Token trashToken_;
  ObserverList observers_;
};

}  // namespace varno
