#include "Managers/Wiring/ClientFileText.hpp"

#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "QuorlMCPStore/Text/UnicodeText.hpp"

namespace varno::ClientFileText {

std::string readUtf8(const std::filesystem::path& file) {
  auto text = readFile(file);
  if (!isValidUtf8(text)) {
    throw FileError("Couldn't read " + file.string() + ": it isn't valid UTF-8 text");
  }
  return text;
}

std::optional<std::string> readQuietly(const std::filesystem::path& file) {
  try {
    return readFile(file);
  } catch (const FileError&) {
    return std::nullopt;
  }
}

std::optional<std::string> readUtf8Quietly(const std::filesystem::path& file) {
  auto text = readQuietly(file);
  if (text && !isValidUtf8(*text)) return std::nullopt;
  return text;
}

std::optional<std::string> readQuietly(const std::filesystem::path& file,
                                       const WiringFormat& format) {
  return format.isJson() ? readQuietly(file) : readUtf8Quietly(file);
}

void write(const std::filesystem::path& file, std::string_view bytes, bool holdsSecret) {
  constexpr auto ownerOnly =
      std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;
  std::error_code missing;
  if (holdsSecret && std::filesystem::exists(file, missing)) {
    // Follows a link: the file at its end is the one replaced.
    std::filesystem::permissions(file, ownerOnly, std::filesystem::perm_options::replace);
  }
  // A client's file is the user's wherever it lives: one linked from their dotfiles stays linked.
  writeFileAtomically(file, bytes, ownerOnly, AtLink::writeThrough);
}

}  // namespace varno::ClientFileText
