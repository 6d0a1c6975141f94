#include <gtest/gtest.h>

#include "Managers/Onboarding/StandaloneConfig.hpp"
#include "Managers/Wiring/TomlDocument.hpp"
#include "Onboarding/OnboardingSafetyFixture.hpp"

namespace varno {
namespace {

namespace fs = std::filesystem;
using testing::OnboardingSafetyTest;

class OnboardingEjectTest : public OnboardingSafetyTest {
 protected:
  void SetUp() override {
    OnboardingSafetyTest::SetUp();
    router_ = home_ / ".agent/bin/quorl-mcp-router";
    write(router_, "#!/bin/sh\n");
    fs::permissions(router_, fs::perms::owner_all, fs::perm_options::replace);
  }

  std::string jsonWired() const {
    return "{\"other\": 1, \"mcpServers\": {\"varno\": {\"command\": \"" + router_.string() +
           "\"}, \"old\": {\"command\": \"x\"}}}";
  }
  std::string tomlWired() const {
    return "# mine\nmodel = \"o3\"\n\n[mcp_servers.varno]\ncommand = \"" + router_.string() +
           "\"\n\n[mcp_servers.varno.env]\nPATH = \"/bin\"\n\n[profiles.fast]\nmodel = \"m\"\n";
  }

  void writeStore() const {
    write(home_ / ".agent/router_config.json", R"({"mcpServers": {
      "varno": {"command": "/x/quorl-mcp-router"},
      "files": {"command": "npx", "args": ["-y", "files"], "env": {"TOKEN": "${vault:T}"},
                "disabled": true},
      "remote": {"url": "https://r.example/mcp", "command": "ignored",
                 "headers": {"Authorization": "Bearer x"}},
      "a.b c": {"command": "run", "env": {"A.B": "1", "café": "line\nbreak"}},
      "empty": {"args": ["x"]},
      "nocommand": {"command": 3}
    }})");
  }

  fs::path router_;
};

TEST_F(OnboardingEjectTest, WiredClientsGetEveryStoreServerDirectly) {
  writeStore();
  write(home_ / ".cursor/mcp.json", jsonWired());
  write(home_ / ".codex/config.toml", tomlWired());
  write(home_ / ".gemini/config/mcp_config.json", jsonWired());  // the second file is missing
  write(home_ / ".claude.json", R"({"mcpServers": {"mine": {"command": "m"}}})");  // not wired

  OnboardingSafety::eject(env_);

  EXPECT_EQ(read(home_ / ".cursor/mcp.json"), R"({
  "mcpServers" : {
    "a.b c" : {
      "command" : "run",
      "env" : {
        "A.B" : "1",
        "café" : "line\nbreak"
      }
    },
    "files" : {
      "args" : [
        "-y",
        "files"
      ],
      "command" : "npx",
      "env" : {
        "TOKEN" : "${vault:T}"
      }
    },
    "remote" : {
      "url" : "https:\/\/r.example\/mcp"
    }
  },
  "other" : 1
})");
  EXPECT_EQ(read(home_ / ".codex/config.toml"),
            "# mine\nmodel = \"o3\"\n\n[profiles.fast]\nmodel = \"m\"\n\n"
            "[mcp_servers.\"a.b c\"]\ncommand = \"run\"\nargs = []\n\n"
            "[mcp_servers.\"a.b c\".env]\n\"A.B\" = \"1\"\n\"caf\u00e9\" = \"line\\nbreak\"\n\n"
            "[mcp_servers.files]\ncommand = \"npx\"\nargs = [\"-y\", \"files\"]\n\n"
            "[mcp_servers.files.env]\nTOKEN = \"${vault:T}\"\n\n"
            "[mcp_servers.remote]\nurl = \"https://r.example/mcp\"\n");
  const auto servers = TomlDocument::servers(read(home_ / ".codex/config.toml"));
  ASSERT_TRUE(servers);
  ASSERT_EQ(servers->size(), 3u);
  EXPECT_EQ(servers->front().env.at("A.B"), "1");
  EXPECT_EQ(servers->front().env.at("caf\u00e9"), "line\nbreak");

  // Both Antigravity files are written, the missing one without a backup; its link is made.
  EXPECT_EQ(read(home_ / ".gemini/antigravity/mcp_config.json"),
            StandaloneConfig::json(std::nullopt, {"mcpServers"},
                                   StoreServer::read(home_ / ".agent/router_config.json")));
  EXPECT_TRUE(fs::is_symlink(home_ / ".gemini/antigravity-ide/mcp_config.json"));
  for (const auto& entry : fs::directory_iterator(home_ / ".gemini/antigravity")) {
    EXPECT_EQ(entry.path().filename(), "mcp_config.json") << "no backup of a missing file";
  }
  EXPECT_EQ(read(home_ / ".claude.json"), R"({"mcpServers": {"mine": {"command": "m"}}})");
  EXPECT_FALSE(fs::exists(home_ / ".codeium/windsurf/mcp_config.json")) << "never created";

  // A second eject finds no wired client: nothing is written, no backup made.
  const auto before = tree();
  OnboardingSafety::eject(env_);
  EXPECT_EQ(tree(), before);
}

TEST_F(OnboardingEjectTest, AnEmptyOrUnreadableStoreChangesNothing) {
  write(home_ / ".cursor/mcp.json", jsonWired());
  for (const auto* store : {"", "not json", R"({"mcpServers": {"varno": {"command": "r"}}})"}) {
    if (*store) write(home_ / ".agent/router_config.json", store);
    const auto before = tree();
    OnboardingSafety::eject(env_);
    EXPECT_EQ(tree(), before) << store;
  }
}

}  // namespace
}  // namespace varno
