#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "VarnoTestSupport/ScopedEnvironment.hpp"
#include "VarnoTestSupport/TemporaryFolder.hpp"

namespace varno::testing {

// Where a temporary home puts things, relative to its temporary folder.
struct TemporaryHomeLayout {
  std::string prefix = "varno-test";
  // AGENT_HOME. The default is the agent home inside HOME (<folder>/home).
  std::filesystem::path agentHome = "home/.agent";
  // Whether AGENT_HOME exists from the start, or is left for the code under test to make.
  bool createAgentHome = false;
  // TZ while the home lives, so local dates read the same on every machine; nullopt leaves TZ.
  std::optional<std::string> timeZone = "Europe/Berlin";
};

// AGENT_HOME apart from the home folder (<folder>/agent, made at once), so a test can tell the
// store from HOME's .agent; TZ as it is.
inline TemporaryHomeLayout separateAgentHome(std::string prefix = "varno-test") {
  return {std::move(prefix), "agent", true, std::nullopt};
}

// The variables a test hands to a program it starts: a value sets one, nullopt removes it.
using EnvironmentChanges = std::map<std::string, std::optional<std::string>>;

// A fresh temporary folder whose `home` stands in for the home folder: HOME and AGENT_HOME point
// into it (and XDG_CONFIG_HOME, XDG_DATA_HOME and XDG_STATE_HOME are unset, so configuration,
// data and state follow HOME) until the object goes away, when the variables are put back and
// the folder is removed.
// Nothing a test does reaches the real home folder or a real vault broker.
class TemporaryHome {
 public:
  explicit TemporaryHome(const TemporaryHomeLayout& layout = {});
  TemporaryHome(const TemporaryHome&) = delete;
  TemporaryHome& operator=(const TemporaryHome&) = delete;

  const std::filesystem::path& root() const { return folder_.path(); }
  const std::filesystem::path& home() const { return home_; }
  const std::filesystem::path& agentHome() const { return agentHome_; }
  // For further variables the test sets; they are put back with the rest.
  ScopedEnvironment& environment() { return environment_; }

  // HOME and AGENT_HOME, for a program the test starts.
  EnvironmentChanges programEnvironment() const {
    return {{"HOME", home_.string()}, {"AGENT_HOME", agentHome_.string()}};
  }

 private:
  TemporaryFolder folder_;
  std::filesystem::path home_;
  std::filesystem::path agentHome_;
  // Declared last: the variables are put back before the folder is removed.
  ScopedEnvironment environment_;
};

}  // namespace varno::testing
