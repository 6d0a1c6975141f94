/*
 * Gives a test its own home folder, environment and time zone and undoes them afterwards.
 * TemporaryHomeTest makes the folder in SetUp and points the variables at it through
 * ScopedEnvironment. TearDown removes the folder, while the old values return when the fixture
 * object is destroyed. A derived SetUp has to call this one before it uses home_.
 */
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace varno::testing {

// Sets environment variables for one test and puts the old values back afterwards.
class ScopedEnvironment {
 public:
  ScopedEnvironment() = default;
  // A copy would put the same old values back a second time.
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
  ~ScopedEnvironment() {
    for (const auto& [name, value] : saved_) {
      // A variable that did not exist before is removed again, not left as an empty text.
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
    ::tzset();
  }

  void set(const std::string& name, const std::string& value) {
    remember(name);
    ::setenv(name.c_str(), value.c_str(), 1);
    if (name == "TZ") ::tzset();
  }
  void unset(const std::string& name) {
    remember(name);
    ::unsetenv(name.c_str());
  }

 private:
  void remember(const std::string& name) {
    // Keeps the value from before the first change; a second set() would otherwise save the test's
    // own value as the old one.
    if (saved_.count(name)) return;
    const char* old = std::getenv(name.c_str());
    saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
  }
  std::map<std::string, std::optional<std::string>> saved_;
};

// A fresh folder that stands in for the home folder (HOME and AGENT_HOME point into it) and
// a fixed time zone, for one test.
class TemporaryHomeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "-" + info->name();
    // Names of parameterised tests contain slashes, which would split the path into subfolders.
    for (auto& c : name) {
      if (c == '/') c = '_';
    }
    root_ = std::filesystem::temp_directory_path() /
            ("varno-app-" + std::to_string(::getpid()) + "-" + name);
    std::filesystem::remove_all(root_);
    home_ = root_ / "home";
    std::filesystem::create_directories(home_);
    environment_.set("HOME", home_.string());
    environment_.set("AGENT_HOME", (home_ / ".agent").string());
    // An inherited value could lead outside the temporary home.
    environment_.unset("XDG_CONFIG_HOME");
    environment_.set("TZ", "Europe/Berlin");
  }
  void TearDown() override {
    // With an error code the removal does not throw, so a failed clean-up does not fail the test.
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  std::filesystem::path root_;
  std::filesystem::path home_;
  ScopedEnvironment environment_;
};

}  // namespace varno::testing
