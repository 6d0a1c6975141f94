#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Managers/Wiring/ClientProfile.hpp"
#include "Managers/Wiring/WiringManager.hpp"
#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "VarnoControlPlane/InMemoryUserDefaults.hpp"
#include "VarnoControlPlane/ManualDispatcher.hpp"
#include "VarnoTestSupport/TemporaryHomeTest.hpp"

namespace varno::testing {

// A temporary home with the router installed, a login shell that answers a fixed PATH and
// counts its runs, and a manual dispatcher, for tests of the wiring.
class WiringTest : public TemporaryHomeTest {
 protected:
  static constexpr const char* loginPath = "/usr/bin:/bin";

  void SetUp() override {
    TemporaryHomeTest::SetUp();
    // Wiring refuses to touch client files unless a file exists at this path.
    routerPath_ = home_ / ".agent/bin/quorl-mcp-router";
    std::filesystem::create_directories(routerPath_.parent_path());
    writeFileAtomically(routerPath_, "#!/bin/sh\n");
    makeManager();
  }

  // May be called again for a manager with an empty PATH cache or after an environment change.
  // defaults_, dispatcher_ and the recorded shell commands carry over.
  void makeManager() {
    WiringManager::Options options;
    options.loginShell = [this](const std::string& command) -> std::optional<std::string> {
      shellCommands_.push_back(command);
      return shellAnswer_;
    };
    options.now = [this] { return now_; };
    manager_.emplace(home_, defaults_, dispatcher_, std::move(options));
  }

  ClientProfile profile(const std::string& id) const {
    for (const auto& profile : manager_->profiles()) {
      if (profile.id == id) return profile;
    }
    // A misspelt id ends the test here instead of letting it run on with an empty profile.
    throw std::logic_error("no client " + id);
  }

  static void write(const std::filesystem::path& file, const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    writeFileAtomically(file, text);
  }
  static std::string read(const std::filesystem::path& file) { return readFile(file); }

  // The timestamped backups beside a file, by name.
  static std::vector<std::filesystem::path> backupsOf(const std::filesystem::path& file) {
    std::vector<std::filesystem::path> found;
    if (!std::filesystem::exists(file.parent_path())) return found;
    const auto prefix = file.filename().string() + ".bak-";
    for (const auto& entry : std::filesystem::directory_iterator(file.parent_path())) {
      if (entry.path().filename().string().rfind(prefix, 0) == 0) found.push_back(entry.path());
    }
    // Stamps such as 20200101-000000 have a fixed width, so name order is time order and back() is
    // the newest backup.
    std::sort(found.begin(), found.end());
    return found;
  }

  // A path as the JSON writer spells it, slashes escaped.
  static std::string escaped(const std::string& path) {
    std::string text;
    for (const char c : path) {
      if (c == '/') text += '\\';
      text += c;
    }
    return text;
  }

  // The JSON router entry at the given depth of indentation (its opening line included).
  std::string jsonEntry(int depth) const {
    // Two blanks a level: depth 2 gives four. The writer prints an empty array with a blank line
    // between its brackets, and the entry ends without a line break so that the caller can
    // continue the text.
    const std::string pad(static_cast<std::size_t>(depth) * 2, ' ');
    return pad + "\"varno\" : {\n" + pad + "  \"args\" : [\n\n" + pad + "  ],\n" + pad +
           "  \"command\" : \"" + escaped(routerPath_.string()) + "\",\n" + pad +
           "  \"env\" : {\n" + pad + "    \"PATH\" : \"" + escaped(loginPath) + "\"\n" + pad +
           "  }\n" + pad + "}";
  }

  std::string tomlBlock() const {
    return "[mcp_servers.varno]\ncommand = \"" + routerPath_.string() +
           "\"\nargs = []\n\n[mcp_servers.varno.env]\nPATH = \"" + loginPath + "\"\n";
  }

  InMemoryUserDefaults defaults_;
  ManualDispatcher dispatcher_;
  // Declared after defaults_ and dispatcher_, so it is destroyed before them.
  std::optional<WiringManager> manager_;
  std::filesystem::path routerPath_;
  std::vector<std::string> shellCommands_;
  // An empty optional stands for a shell that failed.
  std::optional<std::string> shellAnswer_ = std::string(loginPath);
  std::chrono::steady_clock::time_point now_{};
};

}  // namespace varno::testing
