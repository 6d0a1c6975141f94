#include "VarnoMCPCore/AddServerArgs.hpp"

namespace varno {

ServerEntry serverEntryFromAddArgs(const ToolArguments& args) {
  std::optional<std::string> command = str(args, "command");
  std::optional<std::string> url = str(args, "url");
  if (!command && !url) {
    throw AddServerArgError(
        "provide either 'command' (local stdio server) or 'url' (remote server)");
  }
  // Both would store an entry whose command never runs, since connections use the URL.
  if (command && url) {
    throw AddServerArgError(
        "give either 'command' (local stdio server) or 'url' (remote server), not both");
  }
  ServerEntry entry;
  entry.command = std::move(command);
  entry.url = std::move(url);
  if (args && args->is_object()) {
    if (auto it = args->find("args"); it != args->end() && it->is_array()) {
      std::vector<std::string> list;
      for (const AnyCodable& item : *it) {
        if (item.is_string()) list.push_back(item.get<std::string>());
      }
      if (!list.empty()) entry.args = std::move(list);
    }
  }
  // The folder is part of what runs: kept as given (the store reads it as the user's field),
  // never dropped without a word.
  if (std::optional<std::string> cwd = str(args, "cwd"); cwd && !cwd->empty()) {
    if (entry.url) {
      throw AddServerArgError(
          "'cwd' is the folder a local server runs in; a remote server ('url') has none");
    }
    entry.cwd = std::move(cwd);
  }
  entry.env = strDict(args, "env");
  entry.headers = strDict(args, "headers");
  if (std::optional<std::string> exposure = str(args, "exposure")) {
    entry.exposure = exposureModeFromRawValue(*exposure);
  }
  if (boolArg(args, "active") == false) entry.disabled = true;
  return entry;
}

}  // namespace varno
