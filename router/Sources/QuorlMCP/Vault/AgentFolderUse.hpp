#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace varno {

// How a start reaches the agent's folder: the first path of it found there, and in which part
// of the start. A vault request carries it as its `agent_code` text ("<kind>:<rest>"), and the
// approval panel words it from the kind, never from the path's shape.
struct AgentFolderUse {
  enum class Kind {
    // A vault_inject command from a router with an agent's folder: its text is the agent's,
    // whatever it names ("command:").
    command,
    // The program after the PATH lookup ("program:<path>").
    program,
    // The folder it runs in ("folder:<path>").
    folder,
    // A word of its arguments read as a path ("argument:<path>").
    argument,
    // An entry of PATH or of a variable known to choose code ("variable:<NAME>=<path>").
    variable,
  };

  Kind kind = Kind::command;
  // The variable's name (variable only).
  std::string variable;
  // The path in the agent's folder, absolute (none for command).
  std::string path;

  // The request's text of it.
  std::string text() const;
  // The use a request's text names; none for a text of another form (an older router's), which
  // still makes the request "Once" only.
  static std::optional<AgentFolderUse> read(std::string_view text);

  friend bool operator==(const AgentFolderUse&, const AgentFolderUse&) = default;
};

}  // namespace varno
