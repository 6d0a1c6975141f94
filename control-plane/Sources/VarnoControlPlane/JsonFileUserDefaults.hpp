#pragma once

#include <filesystem>
#include <mutex>

#include "VarnoControlPlane/UserDefaults.hpp"

namespace varno {

// UserDefaults kept in one JSON object file, by default $XDG_CONFIG_HOME/Varno/defaults.json
// (~/.config when XDG_CONFIG_HOME is unset, empty or relative). The file is read once when the
// object is made and rewritten whole, atomically, after every change, pretty-printed with
// sorted keys; each value keeps its JSON type.
//
// A file that exists but cannot be read or parsed, or is not an object, is never silently
// replaced: the settings start empty, and the first change first copies the old file to a
// timestamped backup beside it; if that copy fails, changes stay in memory only. Write failures
// are logged, never thrown, like any settings store. Usable from any thread; the file is
// written outside the lock that guards the values.
class JsonFileUserDefaults final : public UserDefaults {
 public:
  JsonFileUserDefaults();
  explicit JsonFileUserDefaults(std::filesystem::path file);

  static std::filesystem::path defaultPath();
  const std::filesystem::path& path() const { return file_; }

  std::optional<AnyCodable> value(std::string_view key) const override;
  void setValue(std::string_view key, AnyCodable value) override;
  void removeValue(std::string_view key) override;

 private:
  void persist();
  bool writeSnapshot(const AnyCodable& snapshot, bool backUpFirst);

  const std::filesystem::path file_;
  mutable std::mutex mutex_;
  AnyCodable values_ = AnyCodable::object();
  bool damaged_ = false;     // the file on disk could not be used and has not been backed up
  bool dirty_ = false;       // values changed since the last snapshot was taken
  bool persisting_ = false;  // some thread is writing snapshots
};

}  // namespace varno
