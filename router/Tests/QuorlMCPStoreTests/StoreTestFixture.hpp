#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "QuorlMCPStore/AtomicFile.hpp"
#include "QuorlMCPStore/StoreManager.hpp"

namespace varno::testing {

// Sets an environment variable for the life of the object and puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    set(value);
  }
  ~ScopedEnv() { set(old_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  void set(const std::optional<std::string>& value) {
    value ? ::setenv(name_, value->c_str(), 1) : ::unsetenv(name_);
  }
  const char* name_;
  std::optional<std::string> old_;
};

// Every test gets its own HOME and AGENT_HOME under a fresh temporary folder, and a store
// handle on AGENT_HOME.
class StoreTest : public ::testing::Test {
 protected:
  StoreTest()
      : folder_(std::filesystem::temp_directory_path() /
                ("varno-store-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name())),
        home_("HOME", (folder_ / "home").string()),
        agentHome_("AGENT_HOME", (folder_ / "agent").string()) {
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_ / "home");
  }
  ~StoreTest() override {
    std::error_code error;
    std::filesystem::remove_all(folder_, error);
  }

  std::filesystem::path root() const { return folder_ / "agent"; }
  std::string configText() const { return readFile(store_.routerConfigURL()); }
  void writeConfigText(std::string_view text) const {
    std::filesystem::create_directories(root());
    writeFileAtomically(store_.routerConfigURL(), text);
  }

  std::filesystem::path folder_;
  ScopedEnv home_;
  ScopedEnv agentHome_;
  StoreManager store_{};
};

}  // namespace varno::testing
