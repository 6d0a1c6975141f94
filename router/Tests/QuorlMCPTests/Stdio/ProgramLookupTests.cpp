#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "QuorlMCP/Stdio/ChildProcess.hpp"
#include "QuorlMCP/Stdio/ProgramLookup.hpp"
#include "QuorlMCPStore/Files/FdIO.hpp"
#include "VarnoTestSupport/ProcessChecks.hpp"
#include "VarnoTestSupport/TemporaryHomeTest.hpp"

namespace varno {
namespace {

// What `/usr/bin/env <command>` did with `environment`: its exit status and standard output.
struct EnvOutcome {
  int status = -1;
  std::string output;
};

EnvOutcome runThroughEnv(const std::string& command, const std::vector<std::string>& environment) {
  ChildProcess::Options options;
  options.executable = "/usr/bin/env";
  options.arguments = {command};
  options.environment = environment;
  options.standardInput = ChildProcess::Stdio::null;
  options.standardError = ChildProcess::Stdio::null;
  ChildProcess child = ChildProcess::spawn(options);
  UniqueFd output = child.takeStandardOutput();
  EnvOutcome outcome;
  outcome.output = testing::readAll(output);
  const ChildProcess::Termination end = child.wait();
  outcome.status = end.signaled ? -1 : end.code;
  return outcome;
}

class ProgramLookupTest : public testing::SeparateAgentHomeTest {
 protected:
  // A file under the test's folder; a script that prints the path it was started by.
  std::string file(const std::string& relative, mode_t mode, const std::string& text) {
    const std::filesystem::path path = root_ / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << text;
    ::chmod(path.c_str(), mode);
    return path.string();
  }
  std::string script(const std::string& relative, mode_t mode = 0755) {
    return file(relative, mode, "#!/bin/sh\nprintf '%s' \"$0\"\n");
  }
  std::string folder(const std::string& relative) {
    std::filesystem::create_directories(root_ / relative);
    return (root_ / relative).string();
  }
};

// Each case: the lookup must name the very file env runs, or nothing where env finds nothing to
// run (and then runs nothing either).
TEST_F(ProgramLookupTest, FindsWhatEnvRunsOrLeavesItToEnv) {
  const std::string a = folder("a"), b = folder("b"), c = folder("c");
  script("a/shadowed", 0644);  // not executable: env passes over it
  const std::string shadowed = script("b/shadowed");
  folder("a/dir-named/");  // a folder of that name: passed over too
  const std::string dirNamed = script("b/dir-named");
  const std::string first = script("a/both");
  const std::string second = script("b/both");
  script("c/only-readable", 0644);
  const std::string absolute = script("c/absolute");
  const std::string absoluteReadable = script("c/absolute-readable", 0644);

  struct Case {
    const char* label;
    std::string command;
    std::vector<std::string> environment;
    std::optional<std::string> expected;
  };
  const std::string path = "PATH=" + a + ":" + b + ":" + c;
  const std::vector<Case> cases = {
      {"not executable in the first folder", "shadowed", {path}, shadowed},
      {"a folder in the first folder", "dir-named", {path}, dirNamed},
      {"the first of two", "both", {path}, first},
      {"the first PATH of the environment", "both", {"PATH=" + b, path}, second},
      {"only not executable", "only-readable", {path}, std::nullopt},
      {"missing", "varno-no-such-program", {path}, std::nullopt},
      {"a path, executable", absolute, {path}, absolute},
      {"a path, not executable", absoluteReadable, {path}, std::nullopt},
      {"a path that is missing", c + "/missing", {path}, std::nullopt},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.label);
    EXPECT_EQ(programOnPath(each.command, each.environment), each.expected);
    const EnvOutcome env = runThroughEnv(each.command, each.environment);
    if (each.expected) {
      EXPECT_EQ(env.status, 0);
      EXPECT_EQ(env.output, *each.expected);
    } else {
      EXPECT_TRUE(env.status == 126 || env.status == 127) << env.status;
    }
  }
}

// Arguments env reads as its own, and an environment without a PATH (where the C library's
// default list applies): env decides.
TEST_F(ProgramLookupTest, LeavesToEnvWhatEnvReadsItself) {
  const std::string path = "PATH=" + folder("bin");
  script("bin/tool");
  for (const std::string& command : {std::string(), std::string("-i"), std::string("A=1")}) {
    EXPECT_EQ(programOnPath(command, {path}), std::nullopt) << command;
  }
  EXPECT_EQ(programOnPath("tool", {"HOME=/nowhere"}), std::nullopt);
}

}  // namespace
}  // namespace varno
