#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

namespace varno {

// Why a backup could not be written or the backups could not be listed. `text` is the
// underlying error's description (writeFailed, readFailed) or the folder that is not there
// (unavailable); the coordinator turns each case into the user's text. Equal when case and text
// are.
class BackupError : public std::runtime_error {
 public:
  enum class Kind { writeFailed, readFailed, unavailable };

  static BackupError writeFailed(std::string text) {
    return BackupError(Kind::writeFailed, std::move(text));
  }
  static BackupError readFailed(std::string text) {
    return BackupError(Kind::readFailed, std::move(text));
  }
  // The configured backup root is relative, missing or not a folder (a drive not mounted).
  static BackupError unavailable(const std::filesystem::path& folder) {
    return BackupError(Kind::unavailable, folder.string());
  }

  Kind kind() const { return kind_; }
  const std::string& text() const { return text_; }

  bool operator==(const BackupError& other) const {
    return kind_ == other.kind_ && text_ == other.text_;
  }

 private:
  BackupError(Kind kind, std::string text);

  Kind kind_;
  std::string text_;
};

}  // namespace varno
