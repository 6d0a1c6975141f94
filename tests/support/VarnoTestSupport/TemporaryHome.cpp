/*
 * Builds a home folder inside a fresh temporary folder and points the process's environment at it.
 * The changes go through environment_, which records each old value first and so can put it back.
 */
#include "VarnoTestSupport/TemporaryHome.hpp"

namespace varno::testing {

TemporaryHome::TemporaryHome(const TemporaryHomeLayout& layout)
    : folder_(layout.prefix),
      home_(folder_.path() / "home"),
      agentHome_(folder_.path() / layout.agentHome) {
  std::filesystem::create_directories(home_);
  if (layout.createAgentHome) std::filesystem::create_directories(agentHome_);
  environment_.set("HOME", home_.string());
  environment_.set("AGENT_HOME", agentHome_.string());
  environment_.unset("XDG_CONFIG_HOME");
  environment_.unset("XDG_DATA_HOME");
  environment_.unset("XDG_STATE_HOME");
  if (layout.timeZone) environment_.set("TZ", *layout.timeZone);
}

}  // namespace varno::testing
