#include "QuorlMCPStore/Records/ServerVariables.hpp"

#include "QuorlMCPStore/Text/EnvironmentReference.hpp"

namespace varno {
namespace {

void addReferences(const std::string& text, std::set<std::string>& names) {
  EnvironmentReference::forEach(text, [&names](const EnvironmentReference::Parts& parts) {
    if (!parts.name.empty()) names.insert(parts.name);
  });
}

}  // namespace

std::set<std::string> namedVariables(const ServerEntry& entry) {
  std::set<std::string> names;
  for (const auto* values : {&entry.env, &entry.headers}) {
    if (!*values) continue;
    for (const auto& [key, value] : **values) addReferences(value, names);
  }
  if (entry.args) {
    for (const auto& argument : *entry.args) addReferences(argument, names);
  }
  if (entry.url) addReferences(*entry.url, names);
  if (entry.envVars) {
    for (const auto& name : *entry.envVars) {
      if (!name.empty()) names.insert(name);
    }
  }
  return names;
}

namespace {

// What every program needs to start and find its way (a pass-through list copied from a
// client's file often names them): the session's own settings, never one server's secret, so
// another entry naming them never takes them from a child.
bool belongsToEveryProgram(const std::string& name) {
  static const std::set<std::string> basics = {"PATH",     "HOME",   "USER",           "LOGNAME",
                                               "SHELL",    "TMPDIR", "TERM",           "LANG",
                                               "LANGUAGE", "TZ",     "XDG_RUNTIME_DIR"};
  return basics.count(name) > 0 || name.rfind("LC_", 0) == 0;
}

}  // namespace

std::set<std::string> variablesNamedOnlyByOthers(const RouterConfig& config,
                                                 const std::string& serverName) {
  std::set<std::string> others;
  std::set<std::string> own;
  for (const auto& [name, entry] : config.mcpServers) {
    std::set<std::string> named = namedVariables(entry);
    if (name == serverName) {
      own = std::move(named);
    } else {
      others.merge(named);
    }
  }
  for (const auto& name : own) others.erase(name);
  std::erase_if(others, belongsToEveryProgram);
  return others;
}

}  // namespace varno
