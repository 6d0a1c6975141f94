#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace varno {

// Every ranking test runs with its own temporary HOME and AGENT_HOME, and with the locale
// variables restored afterwards, since some tests choose the collation through them.
class RankingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"HOME", "AGENT_HOME", "LC_ALL", "LC_COLLATE", "LANG"}) {
      const char* value = std::getenv(name);
      saved_[name] = value ? std::optional<std::string>(value) : std::nullopt;
    }
    home_ = std::filesystem::temp_directory_path() /
            ("varno-ranking-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(home_ / ".agent");
    ::setenv("HOME", home_.c_str(), 1);
    ::setenv("AGENT_HOME", (home_ / ".agent").c_str(), 1);
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
    std::filesystem::remove_all(home_);
  }

 private:
  std::filesystem::path home_;
  std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace varno
