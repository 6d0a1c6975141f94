/*
 * Replaces a user's configuration file only after its present content has been read and accepted.
 */
#include "QuorlMCPStore/Files/UsersFile.hpp"

#include <string>

#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "QuorlMCPStore/Text/UnicodeText.hpp"

namespace varno {

void writeUsersFile(const std::filesystem::path& file, std::string_view data,
                    const ReadableAs& readable) {
  // Read as every reader of the file reads it: links followed, regular files only, bounded.
  std::optional<std::string> current;
  try {
    current = readFileIfExists(file);
  } catch (const FileError& error) {
    throw FileError("Couldn't write " + file.string() +
                    ": what stands there cannot be read, so it was left as it is (" + error.what() +
                    ")");
  }
  // A missing file leaves `current` empty and goes straight to the write. UTF-8 is tested first,
  // so `readable` is only ever handed valid text.
  if (current && (!isValidUtf8(*current) || (readable && !readable(*current)))) {
    throw FileError("Couldn't write " + file.string() +
                    ": it holds what Varno cannot read, so it was left as it is");
  }
  writeFileAtomically(file, data, std::nullopt, AtLink::writeThrough);
}

}  // namespace varno
