/*
 * Looks the data folder up anew on each call and creates it without throwing.
 */
#include "Managers/Support/ApplicationSupportFolder.hpp"

#include "QuorlMCPStore/Files/HomeFolder.hpp"

namespace varno {

std::filesystem::path applicationSupportFolder() {
  const auto folder = varnoDataFolder();
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  return folder;
}

}  // namespace varno
