/*
 * Turns a stored entry into its listing form by filling in defaults, while `url`, `type` and `cwd`
 * stay optional.
 */
#include "QuorlMCPStore/Records/ServerInfo.hpp"

namespace varno {

ServerInfo ServerInfo::from(const std::string& name, const ServerEntry& entry) {
  const bool disabled = entry.disabled.value_or(false);
  // The values are positional, so their order must follow the members of ServerInfo; `active` is
  // simply the opposite of `disabled`.
  return ServerInfo{
      name,
      entry.command.value_or(std::string()),
      entry.args.value_or(std::vector<std::string>()),
      entry.env.value_or(std::map<std::string, std::string>()),
      entry.url,
      entry.headers.value_or(std::map<std::string, std::string>()),
      disabled,
      entry.tools.value_or(std::map<std::string, ToolOverride>()),
      entry.exposure.value_or(ExposureMode::routed),
      !disabled,
      entry.type,
      entry.enabledToolsOnly.value_or(false),
      entry.cwd,
      entry.disabledInProjects.value_or(std::vector<std::string>()),
  };
}

}  // namespace varno
