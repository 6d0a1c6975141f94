/*
 * Checks what a setup snapshot carries out of an agent home folder. The tests write configuration,
 * rule and skill files under the agent folder, load the rules where they matter, take a snapshot
 * and compare it with literal values. The clock is fixed, so the creation time can be compared
 * exactly. Servers, namespaces, secrets and skills are expected in name order, and several tests
 * rely on that order when they pick an entry by index.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Managers/Updates/UpdaterController.hpp"
#include "Sync/LiveSetupFixture.hpp"
#include "Sync/Setup/LiveSetupSnapshotter.hpp"

namespace varno::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A fixed time handed to the snapshotter as its clock, so createdAt has one known value.
const auto kSnapshotNow =
    std::chrono::system_clock::time_point(std::chrono::seconds(1'780'000'000));

std::vector<std::string> namesOf(const std::vector<PortableServer>& servers) {
  std::vector<std::string> names;
  for (const auto& server : servers) names.push_back(server.name);
  return names;
}

class SetupSnapshotTest : public LiveSetupTest {
 protected:
  // Builds a new snapshotter on each call, so a test can change files and call again. The three
  // option flags stand for local-only servers, rules and skills, in that order; with the default
  // options all three are carried.
  PortableSetup snapshot(SnapshotOptions options = {}) {
    LiveSetupSnapshotter snapshotter(servers_, *catalog_, vault_, rules_, directories_,
                                     [] { return kSnapshotNow; });
    return snapshotter.snapshot(options);
  }

  // The servers are written out of name order on purpose of the checks: weather, local-tool, docs
  // must come back as docs, local-tool, weather. The "bare" namespace has neither servers nor a
  // description, which covers the empty defaults.
  void writeConfig() {
    writeFile(agent() / "router_config.json", R"({
      "mcpServers": {
        "weather": {"command": "npx", "args": ["-y", "@acme/weather-mcp"],
                    "env": {"KEY": "${vault:WEATHER_KEY}", "MODE": "fast"}},
        "local-tool": {"command": "/opt/tools/bin/tool"},
        "docs": {"url": "https://docs.example.com/mcp",
                 "headers": {"Authorization": "${vault:DOCS_TOKEN}"}}
      },
      "namespaces": {
        "work": {"servers": ["weather", "local-tool"], "description": "Work"},
        "bare": {}
      }
    })");
  }
};

TEST_F(SetupSnapshotTest, CarriesTheServersByNameWithTheirNamespacesOriginAndTime) {
  writeConfig();
  const auto setup = snapshot();

  EXPECT_EQ(setup.formatVersion, 1);
  EXPECT_EQ(setup.createdAt, kSnapshotNow);
  EXPECT_EQ(setup.origin, (Origin{std::string(appVersion()), std::nullopt}));
  EXPECT_THAT(namesOf(setup.servers), ElementsAre("docs", "local-tool", "weather"));
  // Index 1 is local-tool. Its command is an absolute path, which ties it to this computer.
  EXPECT_EQ(setup.servers[1].portability.kind, Portability::Kind::localOnly);
  // The text ${vault:WEATHER_KEY} must arrive as a reference to the secret, not as a plain string.
  EXPECT_EQ(setup.servers[2].env.at("KEY"), ConfigValue::secretRef("WEATHER_KEY"));
  // Namespaces are sorted, but the servers inside one keep the order of the file: weather stays
  // before local-tool.
  EXPECT_THAT(setup.namespaces,
              ElementsAre(PortableNamespace{"bare", {}, std::nullopt},
                          PortableNamespace{"work", {"weather", "local-tool"}, "Work"}));
}

TEST_F(SetupSnapshotTest, WithoutLocalOnlyTheServerGoesButNamespacesStillNameIt) {
  writeConfig();
  // Leaves out local-only servers and keeps rules and skills.
  const auto setup = snapshot({false, true, true});
  EXPECT_THAT(namesOf(setup.servers), ElementsAre("docs", "weather"));
  EXPECT_THAT(setup.namespaces[1].servers, ElementsAre("weather", "local-tool"));
}

TEST_F(SetupSnapshotTest, ProvenanceComesFromTheCatalogOnlyForServersItKnows) {
  writeConfig();
  ServerCatalog::Meta weather;
  weather.registryName = "com.acme/weather";
  weather.author = "Acme";
  weather.iconURL = "https://acme.example/icon.png";
  weather.installedVersion = "1.2.0";
  // Differs from the installed version so that a mix-up shows: the provenance below must say
  // 1.2.0.
  weather.latestVersion = "2.0.0";
  ServerCatalog::Meta docs;
  docs.registryName = "com.example/docs";
  useCatalog({{"weather", weather}, {"docs", docs}});

  const auto setup = snapshot();
  EXPECT_EQ(setup.servers[0].provenance,
            (Provenance{"com.example/docs", std::nullopt, std::nullopt, std::nullopt}));
  // local-tool has no catalog entry, so its provenance is absent rather than filled with empty
  // fields.
  EXPECT_FALSE(setup.servers[1].provenance);
  EXPECT_EQ(setup.servers[2].provenance,
            (Provenance{"com.acme/weather", "Acme", "1.2.0",
                        IconRef::url("https://acme.example/icon.png")}));
}

TEST_F(SetupSnapshotTest, RequiredSecretsTakeTheVaultsDescriptionOrNone) {
  writeConfig();
  ASSERT_TRUE(vault_.addSecret("WEATHER_KEY", "never carried", "Weather API key"));
  const auto setup = snapshot();
  // DOCS_TOKEN is not in the vault but a header refers to it, so it is still required, with an
  // empty description.
  EXPECT_THAT(setup.requiredSecrets,
              ElementsAre(SecretRequirement{"DOCS_TOKEN", "", {"docs"}},
                          SecretRequirement{"WEATHER_KEY", "Weather API key", {"weather"}}));
}

TEST_F(SetupSnapshotTest, WithoutAConfigurationRulesAndSkillsStillCome) {
  writeFile(agent() / "rules/style.md", "# Style\n");
  writeFile(agent() / "skills/notes.md", "# Notes\n");
  // Rules are taken from the loaded library, so they must be loaded first. The skills need no such
  // step here.
  rules_.loadRules();
  const auto setup = snapshot();
  EXPECT_THAT(setup.servers, IsEmpty());
  EXPECT_THAT(setup.namespaces, IsEmpty());
  EXPECT_EQ(setup.rules.size(), 1u);
  EXPECT_EQ(setup.skills.size(), 1u);

  // A store that cannot be parsed gives an empty server list, the same as no store, and does not
  // throw.
  writeFile(agent() / "router_config.json", "{ not json");
  EXPECT_THAT(snapshot().servers, IsEmpty());
}

TEST_F(SetupSnapshotTest, RulesFollowTheLibraryAndADeletedFileIsLeftOut) {
  writeFile(agent() / "rules/a.md", "# A\n");
  writeFile(agent() / "rules/b.md", "# B\n");
  writeFile(
      agent() / "rules_state.json",
      R"({"a.md": {"isActive": false, "isGlobal": true}, "b.md": {"isActive": true, "isGlobal": false}})");
  rules_.loadRules();
  // Removed after the load, so the library still lists a.md while its file is gone; the snapshot
  // must drop it.
  fs::remove(agent() / "rules/a.md");

  const auto setup = snapshot();
  // The two flags come from rules_state.json: b.md is active and not global.
  EXPECT_THAT(setup.rules, ElementsAre(PortableRule{"b.md", "# B\n", true, false}));
  EXPECT_THAT(snapshot({true, false, true}).rules, IsEmpty());
}

TEST_F(SetupSnapshotTest, SkillsAreFolderSkillsWithTheirAssetsAndMarkdownFiles) {
  const fs::path skills = agent() / "skills";
  writeFile(skills / "b.md", "# B\n");
  writeFile(skills / "a/SKILL.md", "---\nname: a\nactive: false\n---\nBody\n");
  writeFile(skills / "a/references/x.md", "ref");
  // The explicit length of 4 keeps the zero byte and the 0xff after it. Built from the literal
  // alone, the string would end after two characters.
  writeFile(skills / "a/scripts/run.sh", std::string("#!\0\xff", 4));
  writeFile(skills / "a/scripts/.cache/y", "hidden");
  writeFile(skills / "a/notes.txt", "carried");
  writeFile(skills / "a/other/z.md", "carried");
  // From here on nothing counts as a skill: a folder without SKILL.md, a text file, an upper-case
  // extension and two hidden entries.
  writeFile(skills / "c/readme.md", "no SKILL.md");
  writeFile(skills / "notes.txt", "text");
  writeFile(skills / "README.MD", "upper-case extension");
  writeFile(skills / ".hidden/SKILL.md", "hidden");
  writeFile(skills / ".hidden.md", "hidden");

  const auto setup = snapshot();
  ASSERT_EQ(setup.skills.size(), 2u);
  // SKILL.md is the content and so is not listed among the assets. The rest comes in path order
  // with its bytes unchanged, without the hidden .cache folder. The flags say inactive, from the
  // front matter, and folder skill.
  EXPECT_EQ(setup.skills[0],
            (PortableSkill{
                "a", "---\nname: a\nactive: false\n---\nBody\n", false, true,
                std::vector<PortableSkillAsset>{{"notes.txt", "carried"},
                                                {"other/z.md", "carried"},
                                                {"references/x.md", "ref"},
                                                {"scripts/run.sh", std::string("#!\0\xff", 4)}}}));
  EXPECT_EQ(setup.skills[1], (PortableSkill{"b.md", "# B\n", true, false, std::nullopt}));
  EXPECT_THAT(snapshot({true, true, false}).skills, IsEmpty());
}

TEST_F(SetupSnapshotTest, AFolderSkillWithoutAssetFoldersHasNoAssetsAndLinksAreNotCarried) {
  const fs::path skills = agent() / "skills";
  writeFile(skills / "plain/SKILL.md", "<!--\nactive: true\n-->\nBody");
  writeFile(root_ / "outside/secret.txt", "private");
  fs::create_directories(skills / "linked/data");
  writeFile(skills / "linked/SKILL.md", "Body");
  // The link is the sole entry in data, so once it is skipped the skill has nothing left to carry.
  fs::create_symlink(root_ / "outside/secret.txt", skills / "linked/data/secret.txt");

  const auto setup = snapshot();
  ASSERT_EQ(setup.skills.size(), 2u);
  EXPECT_EQ(setup.skills[0].filename, "linked");
  // No assets means an absent list, not an empty one.
  EXPECT_FALSE(setup.skills[0].assets);
  EXPECT_EQ(setup.skills[1],
            (PortableSkill{"plain", "<!--\nactive: true\n-->\nBody", true, true, std::nullopt}));
}

}  // namespace
}  // namespace varno::testing
