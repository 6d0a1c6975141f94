#pragma once

#include <gtest/gtest.h>

#include <filesystem>

#include "VarnoTestSupport/ScopedEnvironment.hpp"
#include "VarnoTestSupport/TemporaryHome.hpp"

namespace varno::testing {

// A test with a temporary home of its own (see TemporaryHome): HOME is <root_>/home, AGENT_HOME
// is where the layout says. Variables the test sets through environment_ are put back after it.
class TemporaryHomeTest : public ::testing::Test {
 protected:
  explicit TemporaryHomeTest(const TemporaryHomeLayout& layout = {})
      : temporaryHome_(layout),
        root_(temporaryHome_.root()),
        home_(temporaryHome_.home()),
        agentHome_(temporaryHome_.agentHome()),
        environment_(temporaryHome_.environment()) {}

  TemporaryHome temporaryHome_;
  std::filesystem::path root_;
  std::filesystem::path home_;
  std::filesystem::path agentHome_;
  ScopedEnvironment& environment_;
};

// A temporary home whose AGENT_HOME stands apart from HOME's .agent (see separateAgentHome).
class SeparateAgentHomeTest : public TemporaryHomeTest {
 protected:
  SeparateAgentHomeTest() : TemporaryHomeTest(separateAgentHome()) {}
};

}  // namespace varno::testing
