#include "Managers/Trash/RestoredName.hpp"

#include <filesystem>
#include <system_error>

#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "QuorlMCPStore/Files/PathComponent.hpp"
#include "QuorlMCPStore/Records/ServerName.hpp"

namespace varno::restoredName {

namespace {

// The longest file name the file system takes, in bytes.
constexpr std::size_t kMaxFileNameBytes = 255;

// The longest start of `text` within `maxBytes` that ends where a character ends: a UTF-8
// sequence is never split, so the cut text stays valid wherever the original was.
std::string_view cutToBytes(std::string_view text, std::size_t maxBytes) {
  if (text.size() <= maxBytes) return text;
  std::size_t cut = maxBytes;
  // A continuation byte at the cut belongs to a character that starts before it.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return text.substr(0, cut);
}

// `base` followed by `suffix`, `base` cut so that the whole fits in `maxBytes`.
std::string withSuffix(std::string_view base, std::string_view suffix, std::size_t maxBytes) {
  const std::size_t room = maxBytes > suffix.size() ? maxBytes - suffix.size() : 0;
  return std::string(cutToBytes(base, room)).append(suffix);
}

std::string copySuffix(int copy) {
  return copy == 1 ? std::string("-restored") : "-restored-" + std::to_string(copy);
}

}  // namespace

std::string serverCandidate(const std::string& name, int copy) {
  // A server's name starts its tools' names: the suffix keeps to the characters those allow.
  // The copy keeps to the store's length rule, its name cut to make room.
  if (copy <= 0) return name;
  return withSuffix(name, copySuffix(copy), kMaxServerNameBytes);
}

std::string forServer(const std::string& name, const IsTaken& isTaken) {
  int copy = 0;
  while (isTaken(serverCandidate(name, copy))) ++copy;
  return serverCandidate(name, copy);
}

std::string forFile(const std::string& filename, const IsTaken& isTaken) {
  if (!isTaken(filename)) return filename;
  const std::filesystem::path path(filename);
  const std::string stem = path.stem().string();
  const std::string extension = path.extension().string();
  // A file name longer than the file system takes could never be written: the stem is cut.
  const auto candidate = [&](int copy) {
    return withSuffix(stem, copySuffix(copy) + extension, kMaxFileNameBytes);
  };
  int copy = 1;
  while (isTaken(candidate(copy))) ++copy;
  return candidate(copy);
}

std::string freeFileIn(const std::filesystem::path& folder, const std::string& filename) {
  if (!isPlainPathComponent(filename)) throw FileError("not a plain file name");
  std::filesystem::create_directories(folder);
  return forFile(filename, [&](const std::string& candidate) {
    std::error_code error;
    return std::filesystem::exists(std::filesystem::symlink_status(folder / candidate, error));
  });
}

}  // namespace varno::restoredName
