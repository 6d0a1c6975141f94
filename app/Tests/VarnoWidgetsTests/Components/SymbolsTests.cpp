#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "ViewModels/Shell/AppSection.hpp"
#include "Views/Components/Symbols.hpp"

namespace fs = std::filesystem;

namespace varno {
namespace {

// Every symbol name the application asks for, found in its sources: arguments of Symbols::icon
// and PlaceholderView, and the sidebar's symbols.
std::set<std::string> symbolNamesUsedInApp() {
  std::set<std::string> names;
  const std::regex call(R"((?:Symbols::icon|PlaceholderView)\(\s*"([^"]+)\")");
  const std::regex symbolMember(R"re(symbol\w*\s*[=:(,{]\s*"([a-z0-9]+(?:\.[a-z0-9]+)+)")re");
  for (const auto& entry : fs::recursive_directory_iterator(fs::path(VARNO_SOURCE_DIR) / "app")) {
    if (!entry.is_regular_file()) continue;
    const auto extension = entry.path().extension();
    if (extension != ".cpp" && extension != ".hpp") continue;
    if (entry.path().string().find("/Tests/") != std::string::npos) continue;
    std::ifstream file(entry.path());
    std::stringstream text;
    text << file.rdbuf();
    const std::string content = text.str();
    for (const auto& pattern : {call, symbolMember}) {
      for (std::sregex_iterator it(content.begin(), content.end(), pattern), end; it != end; ++it) {
        names.insert((*it)[1]);
      }
    }
  }
  for (const auto section : allAppSections) names.insert(std::string(sidebarSymbol(section)));
  return names;
}

TEST(Symbols, EveryNameUsedInTheApplicationIsMappedToAnInstalledIcon) {
  const auto names = symbolNamesUsedInApp();
  EXPECT_GE(names.size(), 8u);
  for (const auto& name : names) {
    ASSERT_TRUE(Symbols::isMapped(name)) << name << " has no icon";
    EXPECT_TRUE(QIcon::hasThemeIcon(Symbols::themeName(name))) << name;
  }
}

// A window asks for the same few symbols over and over (a mark on every row): each symbol in
// each tint is drawn once and shared.
TEST(Symbols, ASymbolInATintIsDrawnOnceAndShared) {
  const QColor tint(10, 20, 30);
  const QIcon first = Symbols::icon("trash", tint);
  EXPECT_EQ(Symbols::icon("trash", tint).cacheKey(), first.cacheKey());
  EXPECT_NE(Symbols::icon("trash", QColor(10, 20, 31)).cacheKey(), first.cacheKey());
  EXPECT_NE(Symbols::icon("trash.fill", tint).cacheKey(), first.cacheKey());
  EXPECT_EQ(Symbols::icon("trash", tint).pixmap(16, 16).toImage(), first.pixmap(16, 16).toImage());
}

TEST(Symbols, AnUnmappedNameDrawsAPlaceholder) {
  EXPECT_FALSE(Symbols::isMapped("no.such.symbol"));
  EXPECT_FALSE(Symbols::icon("no.such.symbol").pixmap(16, 16).isNull());
}

}  // namespace
}  // namespace varno
