/*
 * Turns the client's per-project lists inside out, giving the projects for each server, and writes
 * such a record back into the same shape. Both directions walk the same two keys. Reading skips
 * whatever has another type, while writing fills in what is absent or null and leaves any other
 * type alone.
 */
#include "Managers/Wiring/ProjectSwitches.hpp"

#include <algorithm>

namespace varno::ProjectSwitches {
namespace {

constexpr const char* projectsKey = "projects";
constexpr const char* disabledKey = "disabledMcpServers";

}  // namespace

std::map<std::string, std::vector<std::string>> disabledByProject(const AnyCodable& root) {
  std::map<std::string, std::vector<std::string>> found;
  if (!root.is_object()) return found;
  const auto projects = root.find(projectsKey);
  if (projects == root.end() || !projects->is_object()) return found;
  for (const auto& [path, settings] : projects->items()) {
    if (!settings.is_object()) continue;
    const auto disabled = settings.find(disabledKey);
    if (disabled == settings.end() || !disabled->is_array()) continue;
    for (const auto& name : *disabled) {
      if (!name.is_string()) continue;
      auto& list = found[name.get<std::string>()];
      // A project whose list names the server twice, as in ["a", "a"], is still recorded once.
      if (std::find(list.begin(), list.end(), path) == list.end()) list.push_back(path);
    }
  }
  for (auto& [name, list] : found) std::sort(list.begin(), list.end());
  return found;
}

void keepDisabled(AnyCodable& root, const std::string& server,
                  const std::vector<std::string>& projects) {
  // An empty project list has to return here, because the lookup below would add a null "projects"
  // member to the file.
  if (!root.is_object() || projects.empty()) return;
  auto& all = root[projectsKey];
  if (!all.is_object()) {
    // Something else under the key is the client's own business: it is not replaced.
    if (!all.is_null()) return;
    all = AnyCodable::object();
  }
  for (const auto& path : projects) {
    auto& settings = all[path];
    if (settings.is_null()) settings = AnyCodable::object();
    if (!settings.is_object()) continue;
    auto& list = settings[disabledKey];
    if (list.is_null()) list = AnyCodable::array();
    if (!list.is_array()) continue;
    // A name already listed is not added again, so a second call changes nothing.
    if (std::find(list.begin(), list.end(), AnyCodable(server)) == list.end()) {
      list.push_back(server);
    }
  }
}

}  // namespace varno::ProjectSwitches
