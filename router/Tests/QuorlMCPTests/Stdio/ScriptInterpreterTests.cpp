#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "QuorlMCP/Stdio/ScriptInterpreter.hpp"
#include "VarnoTestSupport/TemporaryHomeTest.hpp"

namespace varno {
namespace {

namespace fs = std::filesystem;

class ScriptInterpreterTest : public testing::TemporaryHomeTest {
 protected:
  // An executable file in `folder` holding `text`.
  fs::path executable(const fs::path& folder, const std::string& name, const std::string& text) {
    fs::create_directories(folder);
    const fs::path path = folder / name;
    std::ofstream(path) << text;
    ::chmod(path.c_str(), 0755);
    return path;
  }
};

// The interpreter a script names is what its "#!" line runs: a path as written, or the program
// an env line finds on the PATH the script runs with, past env's options and settings.
TEST_F(ScriptInterpreterTest, NamesWhatTheInterpreterLineRuns) {
  const fs::path usual = root_ / "usual";
  const fs::path agent = root_ / "agent";
  const std::string python = executable(usual, "python3", "#!/bin/sh\n").string();
  const std::string agents = executable(agent, "python3", "#!/bin/sh\n").string();
  executable(agent, "node", "#!/bin/sh\n");
  const std::string path = usual.string() + ":/usr/bin:/bin";
  const std::string agentFirst = agent.string() + ":" + path;

  const struct {
    const char* what;
    std::string firstLine;
    std::string path;
    std::optional<std::string> interpreter;
  } cases[] = {
      {"env finds it on the PATH", "#!/usr/bin/env python3", path, python},
      {"another PATH finds another", "#!/usr/bin/env python3", agentFirst, agents},
      {"blanks and a carriage return", "#! /usr/bin/env   python3 \r", agentFirst, agents},
      {"split words", "#!/usr/bin/env -S python3 -u", agentFirst, agents},
      {"split, glued", "#!/usr/bin/env -Spython3 -u", agentFirst, agents},
      {"a setting of PATH on the line", "#!/usr/bin/env -S PATH=" + usual.string() + " python3",
       agentFirst, python},
      {"other settings and options", "#!/usr/bin/env -S -u HOME X=1 python3", agentFirst, agents},
      {"unsplit words name one program", "#!/usr/bin/env python3 -u", agentFirst, std::nullopt},
      {"env of another path", "#!/bin/env node", agentFirst, (agent / "node").string()},
      {"nothing found", "#!/usr/bin/env no-such-interpreter", path, std::nullopt},
      {"a path as written", "#!/usr/bin/python3 -I", agentFirst, "/usr/bin/python3"},
      {"no interpreter line", "print('hi')", path, std::nullopt},
      {"an empty line", "#!", path, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path script = executable(root_ / "scripts", "server", c.firstLine + "\nrest\n");
    EXPECT_EQ(scriptInterpreter(script.string(), c.path, root_.string()), c.interpreter);
  }
}

// Only a regular file's first bytes are read: a folder, a missing file or a FIFO names none and
// never holds the start up.
TEST_F(ScriptInterpreterTest, NamesNoneForWhatIsNoRegularFile) {
  const fs::path fifo = root_ / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const fs::path& path : {fifo, root_, root_ / "missing"}) {
    EXPECT_EQ(scriptInterpreter(path.string(), "/usr/bin:/bin", root_.string()), std::nullopt)
        << path;
  }
  // A line longer than what the kernel reads is cut where it cuts it.
  const fs::path longLine =
      executable(root_, "long", "#!/usr/bin/env " + std::string(300, 'x') + "\n");
  EXPECT_EQ(scriptInterpreter(longLine.string(), "/usr/bin:/bin", root_.string()), std::nullopt);
}

}  // namespace
}  // namespace varno
