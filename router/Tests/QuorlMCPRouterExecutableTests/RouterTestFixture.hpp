#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QuorlMCPStore/AnyCodable.hpp"
#include "QuorlMCPStore/AtomicFile.hpp"
#include "QuorlMCPStore/ServerEntry.hpp"
#include "QuorlMCPStore/StoreManager.hpp"
#include "RouterTestProcess.hpp"

namespace varno::testing {

// A fresh HOME and AGENT_HOME for each test, set in this process (restored afterwards) and
// handed to the programs it starts.
class RouterTestFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "varno-router-test-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    home_ = root_ / "home";
    store_ = root_ / "store";
    std::filesystem::create_directories(home_);
    std::filesystem::create_directories(store_);
    saveAndSet("HOME", home_.string());
    saveAndSet("AGENT_HOME", store_.string());
    saveAndSet("AGENT_NAMESPACE", std::nullopt);
    saveAndSet("AGENT_IDLE_MS", std::nullopt);
  }

  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  EnvironmentChanges environment() const {
    return {{"HOME", home_.string()},
            {"AGENT_HOME", store_.string()},
            {"AGENT_NAMESPACE", std::nullopt},
            {"AGENT_IDLE_MS", std::nullopt}};
  }

  static std::filesystem::path binary(const std::string& name) {
    return std::filesystem::path(VARNO_BIN_DIR) / name;
  }
  static std::filesystem::path routerProgram() { return binary("quorl-mcp-router"); }
  static std::string fakeChild() { return VARNO_ROUTER_FAKE_CHILD; }
  static std::filesystem::path everythingServer() {
    return std::filesystem::path(VARNO_PEERS_DIR) / "@modelcontextprotocol" / "server-everything" /
           "dist" / "index.js";
  }
  static bool havePeers() { return std::filesystem::exists(everythingServer()); }

  std::unique_ptr<RouterTestProcess> startRouter(const std::vector<std::string>& arguments = {},
                                                 EnvironmentChanges extra = {}) const {
    EnvironmentChanges changes = environment();
    for (auto& [name, value] : extra) changes[name] = value;
    return std::make_unique<RouterTestProcess>(routerProgram(), changes, arguments);
  }

  StoreManager storeManager() const { return StoreManager(store_); }

  // A local server running the fake child with extra options.
  void addFakeServer(const std::string& name, std::vector<std::string> options = {},
                     std::optional<bool> direct = std::nullopt) const {
    ServerEntry entry;
    entry.command = fakeChild();
    entry.args = std::move(options);
    if (direct) entry.exposure = *direct ? ExposureMode::direct : ExposureMode::routed;
    storeManager().addServer(name, entry);
  }

  void addEverythingServer(const std::string& name) const {
    ServerEntry entry;
    entry.command = "node";
    entry.args = std::vector<std::string>{everythingServer().string(), "stdio"};
    storeManager().addServer(name, entry);
  }

  static void writeText(const std::filesystem::path& file, const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
  }
  static std::string readText(const std::filesystem::path& file) {
    return readFileIfExists(file).value_or("");
  }

  const std::filesystem::path& root() const { return root_; }
  const std::filesystem::path& home() const { return home_; }
  const std::filesystem::path& store() const { return store_; }

 private:
  void saveAndSet(const std::string& name, const std::optional<std::string>& value) {
    const char* old = ::getenv(name.c_str());
    saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }

  std::filesystem::path root_;
  std::filesystem::path home_;
  std::filesystem::path store_;
  std::map<std::string, std::optional<std::string>> saved_;
};

// The text of a meta-tool's result; fails the test for an error response.
inline std::string resultText(const AnyCodable& response) {
  EXPECT_TRUE(response.contains("result")) << response.dump();
  if (!response.contains("result")) return {};
  const AnyCodable& content = response["result"]["content"];
  if (!content.is_array() || content.empty()) return {};
  return content[0].value("text", "");
}

// {code, message} of an error response; fails the test for a result.
inline std::pair<std::int64_t, std::string> errorOf(const AnyCodable& response) {
  EXPECT_TRUE(response.contains("error")) << response.dump();
  if (!response.contains("error")) return {0, {}};
  return {response["error"]["code"].get<std::int64_t>(),
          response["error"]["message"].get<std::string>()};
}

}  // namespace varno::testing
