/*
 * Tries the last choice as a folder, then its parent, then home; the error_code overloads make a
 * failed lookup fall through instead of throwing.
 */
#include "ViewModels/Components/DialogStartFolder.hpp"

namespace fs = std::filesystem;

namespace varno {

fs::path dialogStartFolder(const std::optional<fs::path>& lastChosen, const fs::path& home) {
  if (!lastChosen || lastChosen->empty()) return home;
  std::error_code error;
  if (fs::is_directory(*lastChosen, error)) return *lastChosen;
  const fs::path folder = lastChosen->parent_path();
  if (!folder.empty() && fs::is_directory(folder, error)) return folder;
  return home;
}

}  // namespace varno
