#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace varno {

// What a folder chooser shows: its confirm button and its message.
struct FolderRequest {
  std::string buttonTitle;
  std::string message;
};

// Asks the user for one folder; the chosen folder, or nullopt when the choice was cancelled. The
// window passes its folder picker; tests answer directly.
using ChooseFolder = std::function<std::optional<std::filesystem::path>(const FolderRequest&)>;

}  // namespace varno
