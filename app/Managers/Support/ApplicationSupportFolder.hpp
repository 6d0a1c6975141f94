#pragma once

#include <filesystem>

namespace varno {

// The application's own data folder (varnoDataFolder()), for the metadata and cache files
// that only the desktop application reads. Creates it (with its parents) when missing; a
// failure to create it is left to the read or write that follows.
std::filesystem::path applicationSupportFolder();

}  // namespace varno
