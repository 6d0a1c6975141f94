/*
 * Saves the registry's landing page to a JSON file in the user's data folder and reads it back,
 * covering a full round trip and files that can't be decoded. Both cases go through the static
 * load and save, which find the folder from the environment.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "Managers/Registry/RegistryCache.hpp"
#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "Registry/RegistryFixture.hpp"

namespace fs = std::filesystem;

namespace varno::testing {
namespace {

using RegistryCacheTest = TemporaryHomeTest;

// Fills nested and optional fields too, so that a field lost in saving shows up as an inequality.
RegistryServer sample(const std::string& name) {
  RegistryServer server;
  server.id = name;
  server.name = name;
  server.title = "Weather";
  server.description = "d";
  server.version = "1.0";
  server.package = InstallablePackage{"npm", "w", "1.0", "npx", {"w"}, {{"K", "", true, true, {}}}};
  server.updatedAt = std::chrono::sys_days{std::chrono::year{2026} / 1 / 2} + std::chrono::hours(3);
  server.author = "Acme";
  server.iconURL = "https://code.test/acme.png?size=128";
  return server;
}

TEST_F(RegistryCacheTest, SavedLandingReadsBackEqual) {
  const fs::path folder = home_ / ".local/share/Varno";
  // Loading with nothing saved creates the folder but no file in it.
  EXPECT_EQ(RegistryCache::load(), std::nullopt);
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_TRUE(fs::is_empty(folder));

  RegistryCache::Landing landing{{sample("com.acme/weather")},
                                 {sample("a/b"), sample("c/d")},
                                 std::chrono::sys_days{std::chrono::year{2026} / 5 / 1},
                                 std::nullopt};
  RegistryCache::save(landing);
  const std::string text = readFile(folder / "registry-landing.json");
  EXPECT_EQ(text.find('\n'), std::string::npos);
  EXPECT_EQ(text.find("featuredTitle"), std::string::npos);
  // The date is stored as seconds since the start of 2001. From there to 1 May 2026 is 9251 days,
  // and 9251 × 86400 = 799286400.
  EXPECT_EQ(parseJson(text)["fetchedAt"], 799286400.0);
  EXPECT_EQ(RegistryCache::load(), landing);

  landing.featuredTitle = "Picks";
  RegistryCache::save(landing);
  EXPECT_EQ(RegistryCache::load(), landing);
}

TEST_F(RegistryCacheTest, UnreadableFileReadsAsNothingAndStays) {
  // With this variable set, the cache moves from .local/share under the home folder to the given
  // one.
  environment_.set("XDG_DATA_HOME", (root_ / "data").string());
  const fs::path file = root_ / "data/Varno/registry-landing.json";
  // The cases are a cut-off object, a server record with just a name, and valid JSON of the wrong
  // shape.
  for (const std::string text : {R"({"featured": [], "recent": [], "fetchedAt": 1)",
                                 R"({"featured": [{"name": "a"}], "recent": [], "fetchedAt": 1})",
                                 R"([1, 2])"}) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
    EXPECT_EQ(RegistryCache::load(), std::nullopt) << text;
    // Reading must leave a bad file as it was, neither deleted nor rewritten.
    EXPECT_EQ(readFile(file), text);
  }
}

}  // namespace
}  // namespace varno::testing
