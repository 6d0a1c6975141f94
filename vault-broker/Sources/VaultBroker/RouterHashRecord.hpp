#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace varno {

// The SHA-256 digests of the router programs the application installed, so the broker can tell
// the genuine router from any other program: {"sha256":["<64 hex>",…]}, newest first, at most
// three (a router updated while clients still run the old one stays trusted until it is two
// updates old). Written atomically with mode 0600.
class RouterHashRecord {
 public:
  static constexpr std::size_t maxEntries = 3;

  explicit RouterHashRecord(std::filesystem::path file) : file_(std::move(file)) {}

  // $XDG_DATA_HOME/Varno/router-hashes.json.
  static std::filesystem::path defaultFile();

  const std::filesystem::path& file() const { return file_; }

  // The recorded digests, newest first; empty when the file is missing or unreadable, and
  // entries that are not 64 lower-case hex digits are left out.
  std::vector<std::string> hashes() const;

  // Puts `sha256` first (moving it when it is already listed) and keeps the three newest.
  // Throws FileError or std::filesystem::filesystem_error when the file cannot be written.
  void record(const std::string& sha256) const;

 private:
  std::filesystem::path file_;
};

}  // namespace varno
