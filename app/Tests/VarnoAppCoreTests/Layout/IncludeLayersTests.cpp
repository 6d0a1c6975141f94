#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>

namespace fs = std::filesystem;

namespace varno {
namespace {

// The app core's folders from the bottom up: a file may include its own folder's headers and
// those of the folders below it, never one above (that would tie a manager to a screen's model).
constexpr std::array<std::string_view, 5> kLayers = {"Support", "Models", "Managers", "Sync",
                                                     "ViewModels"};

std::optional<std::size_t> layerOf(std::string_view folder) {
  for (std::size_t i = 0; i < kLayers.size(); ++i) {
    if (kLayers[i] == folder) return i;
  }
  // The views sit above every core folder.
  if (folder == "Views") return kLayers.size();
  return std::nullopt;
}

TEST(IncludeLayers, EveryIncludeOfTheAppCoreRunsToItsOwnLayerOrBelow) {
  const fs::path app = fs::path(VARNO_SOURCE_DIR) / "app";
  const std::regex include(R"re(^\s*#\s*include\s+"([A-Za-z]+)/)re");
  int filesRead = 0;
  for (const auto layer : kLayers) {
    const std::size_t own = *layerOf(layer);
    for (const auto& entry : fs::recursive_directory_iterator(app / layer)) {
      const auto extension = entry.path().extension();
      if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".hpp")) continue;
      ++filesRead;
      std::ifstream file(entry.path());
      std::string line;
      while (std::getline(file, line)) {
        std::smatch match;
        if (!std::regex_search(line, match, include)) continue;
        const auto target = layerOf(match[1].str());
        if (!target) continue;  // a library below the app, or the standard library
        EXPECT_LE(*target, own) << fs::relative(entry.path(), app).string() << " includes "
                                << match[1].str() << "/…";
      }
    }
  }
  EXPECT_GT(filesRead, 100);
}

}  // namespace
}  // namespace varno
