#pragma once

#include <optional>
#include <string>

namespace varno {

// What the inspector column shows: the inspector of one item, or a section's empty state.
struct InspectorRoute {
  enum class Kind { server, registryServer, skillGroup, skill, rule, secret, emptyState };
  // What an empty state's button does.
  enum class Action { none, addServer, newSkill, addSecret };

  Kind kind = Kind::emptyState;
  // The item's id as the section selects it: a server's, skill's or rule's id, a secret's
  // name, a registry server's name, a skill group's "owner/repo". Empty for an empty state.
  std::string itemID;
  // For an inspector, the item's name as a person reads it; for an empty state, its headline.
  std::string title;
  // Only for an empty state.
  std::string symbol;
  std::string summary;
  std::optional<std::string> actionTitle;
  Action action = Action::none;

  friend bool operator==(const InspectorRoute&, const InspectorRoute&) = default;
};

}  // namespace varno
