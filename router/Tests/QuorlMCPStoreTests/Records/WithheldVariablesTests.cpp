#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "QuorlMCPStore/Records/WithheldVariables.hpp"

namespace varno {
namespace {

ServerEntry passing(std::vector<std::string> names) {
  ServerEntry entry;
  entry.command = "x";
  entry.envVars = std::move(names);
  return entry;
}

TEST(WithheldVariablesTest, AChildIsNotHandedWhatOnlyOtherEntriesNameSaveWhatEveryProgramNeeds) {
  RouterConfig config;
  ServerEntry remote;
  remote.url = "https://example.com/${env:REMOTE_PATH}";
  remote.headers = std::map<std::string, std::string>{{"Authorization", "Bearer ${env:BEARER}"}};
  config.mcpServers["remote"] = remote;
  // A client's pass-through list naming the certificate authorities takes them from nobody.
  config.mcpServers["copied"] =
      passing({"SHARED", "PATH", "HOME", "LANG", "LC_ALL", "LC_TIME", "TZ", "XDG_RUNTIME_DIR",
               "SSL_CERT_FILE", "SSL_CERT_DIR", "NODE_EXTRA_CA_CERTS", "REQUESTS_CA_BUNDLE",
               "CURL_CA_BUNDLE"});
  config.mcpServers["shares"] = passing({"SHARED"});
  const WithheldVariables withheld(config);

  const struct {
    const char* server;
    std::set<std::string> withheld;
  } cases[] = {
      {"remote", {"SHARED"}},
      {"copied", {"BEARER", "REMOTE_PATH"}},
      {"shares", {"BEARER", "REMOTE_PATH"}},
      {"not-stored", {"BEARER", "REMOTE_PATH", "SHARED"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(withheld.from(c.server), c.withheld) << c.server;
    // Asked name by name, as a child's start asks, the answer is the same.
    for (const char* name : {"SHARED", "BEARER", "REMOTE_PATH", "PATH", "SSL_CERT_FILE",
                             "NODE_EXTRA_CA_CERTS", "UNNAMED"}) {
      EXPECT_EQ(withheld.withholds(c.server, name), c.withheld.contains(name))
          << c.server << " " << name;
    }
  }
}

// The README's account of a local server's environment names every variable that is never
// withheld, so a user whose server reads one of them knows it needs no pass-through list.
TEST(WithheldVariablesTest, TheReadmeNamesEveryVariableNeverWithheld) {
  const std::string readme = readFile(std::filesystem::path(VARNO_SOURCE_DIR) / "README.md");
  const std::size_t paragraph = readme.find("never withheld");
  ASSERT_NE(paragraph, std::string::npos);
  const std::string text = readme.substr(paragraph, 600);
  for (const std::string& name : WithheldVariables::everyProgramsVariables()) {
    EXPECT_NE(text.find("`" + name + "`"), std::string::npos) << name;
  }
  EXPECT_NE(text.find("`" + std::string(WithheldVariables::kLocalePrefix) + "` variable"),
            std::string::npos);
}

}  // namespace
}  // namespace varno
