/*
 * Turns a use into its one-line request text and back. Writing and reading share one table of kind
 * names, so a kind missing from it would be written without its prefix and could not be read
 * again.
 */
#include "QuorlMCP/Vault/AgentFolderUse.hpp"

#include <array>
#include <utility>

namespace varno {
namespace {

constexpr std::array<std::pair<AgentFolderUse::Kind, std::string_view>, 5> kKindNames{{
    {AgentFolderUse::Kind::command, "command"},
    {AgentFolderUse::Kind::program, "program"},
    {AgentFolderUse::Kind::folder, "folder"},
    {AgentFolderUse::Kind::argument, "argument"},
    {AgentFolderUse::Kind::variable, "variable"},
}};

}  // namespace

std::string AgentFolderUse::text() const {
  std::string text;
  for (const auto& [known, name] : kKindNames) {
    if (known == kind) text = std::string(name) + ":";
  }
  if (kind == Kind::variable) return text + variable + "=" + path;
  return text + path;
}

// Cuts at the first colon only, so later colons stay in the path. "variable:PATH=/w/bin" gives the
// name "PATH" and the path "/w/bin"; "variable:=/w" and "folder:w" give none.
std::optional<AgentFolderUse> AgentFolderUse::read(std::string_view text) {
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view name = text.substr(0, colon);
  const std::string_view rest = text.substr(colon + 1);
  for (const auto& [kind, known] : kKindNames) {
    if (known != name) continue;
    AgentFolderUse use{kind, {}, {}};
    // A command carries no path, so anything after its colon makes the text unreadable.
    if (kind == Kind::command) return rest.empty() ? std::optional(use) : std::nullopt;
    if (kind == Kind::variable) {
      const std::size_t equals = rest.find('=');
      // The first "=" ends the name; a path may hold more of them.
      if (equals == 0 || equals == std::string_view::npos) return std::nullopt;
      use.variable = rest.substr(0, equals);
      use.path = rest.substr(equals + 1);
    } else {
      use.path = rest;
    }
    if (use.path.empty() || use.path.front() != '/') return std::nullopt;
    return use;
  }
  return std::nullopt;
}

}  // namespace varno
