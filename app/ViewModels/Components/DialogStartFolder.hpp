#pragma once

#include <filesystem>
#include <optional>

namespace varno {

// Where a file or folder dialog opens: the folder the user last chose in it while that folder is
// still there, else the home folder; never the folder the program happened to start from.
// `lastChosen` is the file or folder chosen last (a file stands for its folder).
std::filesystem::path dialogStartFolder(const std::optional<std::filesystem::path>& lastChosen,
                                        const std::filesystem::path& home);

}  // namespace varno
