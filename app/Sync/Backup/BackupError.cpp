/*
 * Composes the what() sentence from a backup error's kind and detail, while text() keeps the bare
 * detail.
 */
#include "Sync/Backup/BackupError.hpp"

namespace varno {
namespace {

std::string describe(BackupError::Kind kind, const std::string& text) {
  switch (kind) {
    case BackupError::Kind::writeFailed:
      return "couldn't write the backup: " + text;
    case BackupError::Kind::readFailed:
      return "couldn't read the backups: " + text;
    case BackupError::Kind::unavailable:
      return "the backup folder " + text + " isn't available";
  }
  return text;
}

}  // namespace

// The base class is initialized before the members, so describe reads text before it is moved into
// text_.
BackupError::BackupError(Kind kind, std::string text)
    : std::runtime_error(describe(kind, text)), kind_(kind), text_(std::move(text)) {}

}  // namespace varno
