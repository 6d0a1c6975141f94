#pragma once

#include <optional>

#include "VarnoTestSupport/TemporaryHomeTest.hpp"

namespace varno {

// Every ranking test runs with its own temporary HOME and AGENT_HOME, and with the locale
// variables restored afterwards, since some tests choose the collation through them.
class RankingTest : public testing::TemporaryHomeTest {
 protected:
  RankingTest() : TemporaryHomeTest({"varno-ranking", "home/.agent", true, std::nullopt}) {
    for (const char* name : {"LC_ALL", "LC_COLLATE", "LANG"}) environment_.keep(name);
  }
};

}  // namespace varno
