#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace varno::testing {

// Points HOME and AGENT_HOME at a fresh temporary folder for the life of the object, so no
// test reaches the real home folder or a real vault broker; restores both afterwards.
class TemporaryHome {
 public:
  TemporaryHome() {
    std::string pattern = (std::filesystem::temp_directory_path() / "varno-http-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    folder_ = pattern;
    std::filesystem::create_directories(folder_ / ".agent");
    savedHome_ = read("HOME");
    savedAgentHome_ = read("AGENT_HOME");
    setenv("HOME", folder_.c_str(), 1);
    setenv("AGENT_HOME", (folder_ / ".agent").c_str(), 1);
  }

  ~TemporaryHome() {
    restore("HOME", savedHome_);
    restore("AGENT_HOME", savedAgentHome_);
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  TemporaryHome(const TemporaryHome&) = delete;
  TemporaryHome& operator=(const TemporaryHome&) = delete;

  const std::filesystem::path& folder() const { return folder_; }

 private:
  static std::optional<std::string> read(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
  }
  static void restore(const char* name, const std::optional<std::string>& value) {
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }

  std::filesystem::path folder_;
  std::optional<std::string> savedHome_;
  std::optional<std::string> savedAgentHome_;
};

}  // namespace varno::testing
