/*
 * Checks which parts of a setup pulled from another computer are added here, and how the sync
 * settings put that to use. The first fixture fills a temporary home with a few rules and skills,
 * and PulledAdditions::of filters a pulled setup against them, returning the entries to add and
 * messages for unusable names. The second fixture extends it and connects a SyncSettingsBuilder to
 * an applier that records its calls, in-memory defaults and a hand-driven dispatcher, so a test
 * can see what would be applied and decide when queued work runs.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "Sync/CloudFolder.hpp"
#include "Sync/CloudSyncEngine.hpp"
#include "Sync/Setup/PulledAdditions.hpp"
#include "Sync/Setup/SetupApplier.hpp"
#include "Sync/Setup/SetupSnapshotter.hpp"
#include "VarnoControlPlane/InMemoryUserDefaults.hpp"
#include "VarnoControlPlane/ManualDispatcher.hpp"
#include "VarnoTestSupport/TemporaryHomeTest.hpp"
#include "ViewModels/Sync/SyncSettingsBuilder.hpp"

namespace varno::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Portability is set by the caller and not derived from the transport, which lets a test pair
// values that disagree, such as a portable mark on an absolute path.
PortableServer pulledServer(const std::string& name, Transport transport,
                            Portability portability = Portability::portable()) {
  PortableServer server;
  server.name = name;
  server.transport = std::move(transport);
  server.portability = std::move(portability);
  return server;
}

std::vector<std::string> pulledNamesOf(const std::vector<PortableServer>& servers) {
  std::vector<std::string> names;
  for (const auto& server : servers) names.push_back(server.name);
  return names;
}

class PulledAdditionsTest : public TemporaryHomeTest {
 protected:
  PulledAdditionsTest() {
    for (const auto* file : {"rules/held.md", "skills/held-skill.md", "skills/My Notes.md",
                             "skills/folder-skill/SKILL.md"}) {
      // An output stream does not create directories, so the parent must exist first; folder-skill
      // needs one of its own below skills.
      fs::create_directories((agent_ / file).parent_path());
      std::ofstream(agent_ / file) << "# x\n";
    }
  }

  // Taken server names come in as a set, here just "held", while taken rules and skills are found
  // through the two directories.
  PulledAdditions additions(const PortableSetup& pulled) {
    return PulledAdditions::of(pulled, {"held"}, agent_ / "rules", agent_ / "skills");
  }

  // Initialised from the base class's home_, which is ready by then, and before the constructor
  // body above writes files below it.
  fs::path agent_ = home_ / ".agent";
};

// Servers drop out in two ways. A taken name, a local-only mark or an absolute command path
// removes one without a message; only an unusable name such as "../escape" is reported in refused.
TEST_F(PulledAdditionsTest, OnlyPortableServersWhoseNameIsFreeAreKept) {
  PortableSetup pulled;
  pulled.servers = {
      pulledServer("held", Transport::local("npx", {"-y", "@acme/other-mcp"})),
      pulledServer("new-local", Transport::local("npx", {"-y", "@acme/new-mcp"})),
      pulledServer("new-remote", Transport::remote("https://mcp.example.com/mcp")),
      pulledServer("marked-local", Transport::local("npx", {"-y", "@acme/m-mcp"}),
                   Portability::localOnly(PortableServer::kNoPackageReason)),
      // Marked portable by the other computer, but a path that only exists there.
      pulledServer("absolute", Transport::local("/home/someone/bin/tool", {})),
      pulledServer("../escape", Transport::local("npx", {"-y", "@acme/e-mcp"})),
  };
  // Both entries point at new-local, which is kept, so their absence from the result shows that
  // namespaces and required secrets are left out even when their server is added.
  pulled.namespaces = {{"team", {"new-local"}, std::nullopt}};
  pulled.requiredSecrets = {{"TOKEN", "", {"new-local"}}};

  const auto result = additions(pulled);
  EXPECT_THAT(pulledNamesOf(result.setup.servers), ElementsAre("new-local", "new-remote"));
  EXPECT_THAT(result.setup.namespaces, IsEmpty());
  EXPECT_THAT(result.setup.requiredSecrets, IsEmpty());
  EXPECT_THAT(result.refused,
              ElementsAre("Server \u201C../escape\u201D: not a usable server name"));
}

TEST_F(PulledAdditionsTest, RulesAndSkillsTheLibraryHoldsStayOut) {
  PortableSetup pulled;
  // The pulled held.md has different content from the local file and is still left out: the name
  // alone decides, and nothing is merged or overwritten.
  pulled.rules = {{"held.md", "# theirs\n", true, true},
                  {"new.md", "# new\n", true, false},
                  {"../outside.md", "# x\n", true, true}};
  // Skills are compared by the name they install under, not by their file name. "My Notes.md" in
  // the library and the pulled "my-notes.md" both become "my-notes", so the pulled one stays out.
  // "Fresh Idea.md" and "fresh-idea.md" also collide with each other, and the first in the list
  // wins.
  pulled.skills = {
      {"held-skill.md", "# theirs\n", true, false, std::nullopt},
      // Held as a folder skill here, pulled as a single file.
      {"folder-skill", "# theirs\n", true, false, std::nullopt},
      // The library installs it as "my-notes", which another pulled name also becomes.
      {"my-notes.md", "# theirs\n", true, false, std::nullopt},
      {"Fresh Idea.md", "# fresh\n", true, false, std::nullopt},
      {"fresh-idea.md", "# fresh again\n", true, false, std::nullopt},
  };
  const auto result = additions(pulled);
  ASSERT_EQ(result.setup.rules.size(), 1u);
  EXPECT_EQ(result.setup.rules[0].filename, "new.md");
  ASSERT_EQ(result.setup.skills.size(), 1u);
  // The kept skill still carries its file name as pulled; the installed form serves only for the
  // comparison.
  EXPECT_EQ(result.setup.skills[0].filename, "Fresh Idea.md");
  // Held names and the second of two colliding names are dropped without a message, so the
  // unusable rule name is the only one reported.
  EXPECT_THAT(result.refused,
              ElementsAre("Rule \u201C../outside.md\u201D: not a usable file name"));
}

// A shared folder is written by other computers: rule and skill file names that could steer a
// terminal or reorder a listing are refused as server names are.
TEST_F(PulledAdditionsTest, RuleAndSkillNamesWithControlsOrBidiOverridesAreRefused) {
  PortableSetup pulled;
  // The literal is split after \xAE because a hex escape takes in every hex digit that follows,
  // and the "d" of "dm" is one. The same goes for \x9B before "2J" below.
  pulled.rules = {{"\x1B]0;owned\x07.md", "# x\n", true, true},
                  {"evil\xE2\x80\xAE"
                   "dm.exe",
                   "# x\n", true, true},
                  {"fine.md", "# x\n", true, true}};
  pulled.skills = {{"bell\x07.md", "# x\n", true, false, std::nullopt},
                   {"\xC2\x9B"
                    "2J.md",
                    "# x\n", true, false, std::nullopt},
                   {"\xE2\x81\xA6"
                    "iso\xE2\x81\xA9.md",
                    "# x\n", true, false, std::nullopt},
                   {"fine-skill.md", "# x\n", true, false, std::nullopt}};
  const auto result = additions(pulled);
  ASSERT_EQ(result.setup.rules.size(), 1u);
  EXPECT_EQ(result.setup.rules[0].filename, "fine.md");
  ASSERT_EQ(result.setup.skills.size(), 1u);
  EXPECT_EQ(result.setup.skills[0].filename, "fine-skill.md");
  // Messages show one question mark per character, not per byte: the three bytes E2 80 AE become a
  // single "?" in "evil?dm.exe". Rules are reported before skills, and the fine names show that
  // one refusal does not affect its neighbours.
  EXPECT_THAT(result.refused, ElementsAre("Rule \u201C?]0;owned?.md\u201D: not a usable file name",
                                          "Rule \u201Cevil?dm.exe\u201D: not a usable file name",
                                          "Skill \u201Cbell?.md\u201D: not a usable file name",
                                          "Skill \u201C?2J.md\u201D: not a usable file name",
                                          "Skill \u201C?iso?.md\u201D: not a usable file name"));
}

// Records what the builder hands the applier.
class PulledRecordingApplier final : public SetupApplier {
 public:
  ApplyReport write(const PortableSetup& setup, const ImportChoices& choices) override {
    // Stores copies, so the test can inspect both arguments after the call has returned. Nothing
    // is written to disk.
    applied.emplace_back(setup, choices);
    return {};
  }
  std::vector<std::pair<PortableSetup, ImportChoices>> applied;
};

class PulledEmptySnapshotter final : public SetupSnapshotter {
 public:
  PortableSetup snapshot(const SnapshotOptions&) override { return {}; }
};

class SyncSettingsBuilderTest : public PulledAdditionsTest {
 protected:
  SyncSettingsBuilder& builder() {
    // Created on first use and then kept, so repeated makeModel calls in a test go to the same
    // builder. A changed setting therefore shows up because the builder reads it again, not
    // because a new builder was made.
    if (!builder_) {
      builder_ = std::make_unique<SyncSettingsBuilder>(
          SyncSettingsBuilder::Sources{defaults_, snapshotter_, applier_,
                                       [] { return std::set<std::string>{"held"}; },
                                       agent_ / "rules", agent_ / "skills"},
          dispatcher_);
    }
    return *builder_;
  }

  InMemoryUserDefaults defaults_;
  ManualDispatcher dispatcher_;
  PulledEmptySnapshotter snapshotter_;
  PulledRecordingApplier applier_;
  // Declared last so that it is destroyed first, while the defaults, dispatcher, snapshotter and
  // applier it was given still exist.
  std::unique_ptr<SyncSettingsBuilder> builder_;
};

TEST_F(SyncSettingsBuilderTest, APulledSetupIsAppliedAsAdditionsWithEverythingChosenAndNoSecrets) {
  PortableSetup pulled;
  pulled.servers = {pulledServer("held", Transport::local("npx", {"-y", "@acme/h-mcp"})),
                    pulledServer("new", Transport::local("npx", {"-y", "@acme/n-mcp"})),
                    pulledServer("a/b", Transport::local("npx", {"-y", "@acme/n-mcp"}))};

  // makeApplyPulled returns a function, which is called at once with the pulled setup; the refused
  // names come back in its report, although the applier itself returns an empty one.
  const auto skipped = builder().makeApplyPulled()(pulled).refused;
  ASSERT_EQ(applier_.applied.size(), 1u);
  const auto& [setup, choices] = applier_.applied[0];
  EXPECT_THAT(pulledNamesOf(setup.servers), ElementsAre("new"));
  // The choices name only the server that survived the filter, not "held" or "a/b". The empty last
  // member means that no secret values are passed along.
  EXPECT_EQ(choices, (ImportChoices{{"new"}, true, true, {}}));
  EXPECT_THAT(skipped, ElementsAre("Server \u201Ca/b\u201D: not a usable server name"));
}

TEST_F(SyncSettingsBuilderTest, EachOpeningReadsTheFolderAndTheSwitchAfresh) {
  // No folder: the do-nothing engine, and no device id is made.
  auto model = builder().makeModel();
  EXPECT_FALSE(model->hasSharedFolder());
  EXPECT_FALSE(model->syncEnabled());
  EXPECT_FALSE(model->secretsEnabled());
  EXPECT_FALSE(model->secretsSwitchEnabled());
  EXPECT_FALSE(defaults_.value(CloudSyncEngine::kDeviceIDKey));

  // A relative path or a missing folder counts as none.
  for (const std::string& folder :
       std::vector<std::string>{"relative/folder", (root_ / "missing").string()}) {
    defaults_.setString(CloudFolder::kFolderKey, folder);
    EXPECT_FALSE(builder().makeModel()->hasSharedFolder()) << folder;
  }

  defaults_.setString(CloudFolder::kFolderKey, root_.string());
  model = builder().makeModel();
  EXPECT_TRUE(model->hasSharedFolder());
  EXPECT_TRUE(model->syncEnabled()) << "on until switched off";
  EXPECT_FALSE(model->secretsSwitchEnabled());
  // Making a model with a usable folder is what creates the device id. It is kept here to compare
  // with the one found after sync is switched off.
  const auto deviceID = defaults_.string(CloudSyncEngine::kDeviceIDKey);
  ASSERT_TRUE(deviceID);

  model->setSyncEnabled(false);
  // The order matters: once the workers have finished, whatever they posted is in the dispatcher's
  // queue and runPending can run it. Draining first could find the queue still empty.
  builder().work().waitForWorkers();
  dispatcher_.runPending();
  // The stored value must be an explicit false, because an unset key counts as on, as the check
  // after choosing the folder showed.
  EXPECT_EQ(defaults_.boolean(CloudSyncEngine::kEnabledKey), false);
  model = builder().makeModel();
  EXPECT_FALSE(model->syncEnabled());
  EXPECT_EQ(model->statusText(), "Sync is off for this computer");
  // Switching sync off and building another model must reuse the id; a new one would make this
  // computer look like a different device.
  EXPECT_EQ(defaults_.string(CloudSyncEngine::kDeviceIDKey), deviceID);
}

}  // namespace
}  // namespace varno::testing
