#pragma once

#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>

#include "Managers/Onboarding/OnboardingSafety.hpp"
#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "VarnoTestSupport/TemporaryHomeTest.hpp"

namespace varno::testing {

// A temporary home and the snapshot's description of it, from the live client, skills and
// rules tables.
class OnboardingSafetyTest : public TemporaryHomeTest {
 protected:
  void SetUp() override {
    TemporaryHomeTest::SetUp();
    env_ = makeEnv();
  }

  SafetyEnv makeEnv(std::filesystem::path skills = {}) const {
    if (skills.empty()) skills = home_ / ".agent/skills";
    return OnboardingSafety::makeEnv(home_, ClientProfile::all(),
                                     home_ / ".agent/router_config.json", skills,
                                     home_ / ".agent/rules");
  }

  static void write(const std::filesystem::path& file, const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    writeFileAtomically(file, text);
  }
  static std::string read(const std::filesystem::path& file) { return readFile(file); }

  OnboardingBackupManifest manifest() const {
    return *OnboardingBackupManifest::parse(read(env_.backupDir / "manifest.json"));
  }

  // Every item under the home folder, outside the snapshot's folder and the folders where a
  // restore keeps what it replaced, with what it holds: a file's bytes, a link's destination,
  // or "<dir>".
  std::map<std::string, std::string> tree() const {
    std::map<std::string, std::string> items;
    for (auto it = std::filesystem::recursive_directory_iterator(home_);
         it != std::filesystem::recursive_directory_iterator(); ++it) {
      const auto& path = it->path();
      if (path == env_.backupDir || path == keptRoot()) {
        it.disable_recursion_pending();
        continue;
      }
      const auto rel = std::filesystem::relative(path, home_).string();
      if (it->is_symlink()) {
        items[rel] = "-> " + std::filesystem::read_symlink(path).string();
      } else if (it->is_directory()) {
        items[rel] = "<dir>";
      } else {
        items[rel] = read(path);
      }
    }
    return items;
  }

  std::filesystem::path keptRoot() const { return home_ / ".agent/restore-kept"; }

  // The one folder a restore kept things in.
  std::filesystem::path keptFolder() const {
    std::vector<std::filesystem::path> folders;
    for (const auto& entry : std::filesystem::directory_iterator(keptRoot())) {
      folders.push_back(entry.path());
    }
    if (folders.size() != 1) throw std::logic_error("not one kept folder");
    return folders.front();
  }

  static bool runsAsRoot() { return ::geteuid() == 0; }

  SafetyEnv env_;
};

}  // namespace varno::testing
