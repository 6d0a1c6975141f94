/*
 * Pins the exact strings, chips, tooltips and symbols that ServerItemModel produces for one
 * server, along with the hint table in DiscoveryStateDisplay. Tests write JSON files, call load()
 * or makeCatalog() to bring them in, and then ask for an item in card or row layout. The model is
 * built on *manager_ and *catalog_, so a test that calls makeManager() or makeCatalog() builds a
 * new model before asking for items again. The later tests also follow changes back to disk,
 * reading the config or the record of agent-added servers after the manager has acted.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "Managers/Vault/VaultFeature.hpp"
#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "Servers/ServersScreenFixture.hpp"
#include "ViewModels/Servers/DiscoveryStateDisplay.hpp"
#include "ViewModels/Servers/ServerInspectorModel.hpp"
#include "ViewModels/Servers/ServerItemModel.hpp"

namespace varno::testing {
namespace {

using ItemLayout = ServerItemModel::Layout;

// The rows cover when the error text matters. It is ignored for available and emptyByDesign. For
// needsAuth, a null and an empty error both give the generic advice, while "HTTP 401" replaces
// that advice. For failed, an empty error becomes "connection error", and any other text is placed
// in the middle of the sentence.
TEST(DiscoveryStateDisplay, EachStateHasItsChipAndHint) {
  const std::optional<std::string> none;
  const struct {
    DiscoveryState state;
    std::optional<std::string> error;
    std::string_view label;
    ServersTint tint;
    std::string hint;
  } cases[] = {
      {DiscoveryState::available, "ignored", "Available", ServersTint::green,
       "Tools harvested and ready."},
      {DiscoveryState::needsActivation, none, "Not activated", ServersTint::blue,
       "Not activated \u2014 Refresh to connect and fetch its tools."},
      {DiscoveryState::needsAuth, none, "Needs auth", ServersTint::orange,
       "Needs auth \u2014 grant the required secret in the Vault, then Refresh."},
      {DiscoveryState::needsAuth, "", "Needs auth", ServersTint::orange,
       "Needs auth \u2014 grant the required secret in the Vault, then Refresh."},
      {DiscoveryState::needsAuth, "HTTP 401", "Needs auth", ServersTint::orange,
       "Needs auth \u2014 HTTP 401"},
      {DiscoveryState::failed, "", "Failed", ServersTint::red,
       "Failed: connection error. Check the command/endpoint, then Refresh."},
      {DiscoveryState::failed, "spawn ENOENT", "Failed", ServersTint::red,
       "Failed: spawn ENOENT. Check the command/endpoint, then Refresh."},
      {DiscoveryState::emptyByDesign, "ignored", "Empty", ServersTint::secondary,
       "Connected \u2014 this server exposes no tools."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hint);
    EXPECT_EQ(DiscoveryStateDisplay::of(c.state).label, c.label);
    EXPECT_EQ(DiscoveryStateDisplay::of(c.state).tint, c.tint);
    EXPECT_EQ(DiscoveryStateDisplay::actionHint(c.state, c.error), c.hint);
  }
}

// Gives each test three servers and a model over them; a test that needs other servers writes its
// own config and loads again.
class ServerItemModelTest : public ServersScreenTest {
 protected:
  void SetUp() override {
    // The base set-up runs first because writeConfig(), load() and the manager and catalog used
    // below come from it.
    ServersScreenTest::SetUp();
    // One server started by a command, one reached by URL with an unrecognised exposure, and one
    // that is disabled.
    writeConfig(R"({"mcpServers": {
      "local": {"command": "npx", "args": ["-y", "thing"]},
      "hosted": {"url": "https://mcp.example.com/mcp", "exposure": "weird"},
      "off": {"command": "x", "disabled": true}}})");
    load();
    items_ = std::make_unique<ServerItemModel>(*manager_, *catalog_);
  }

  // The tool count is whatever the caller passes, separate from any recorded harvest, so a test
  // can combine a count with a discovery state freely. The server is fetched anew on each call,
  // which lets a test change the manager and then ask again.
  ServerItemModel::Item item(const std::string& name, std::int64_t count = 0,
                             ItemLayout layout = ItemLayout::card) {
    return items_->item(server(name), count, layout);
  }

  // Held by pointer so that a test can replace the model once it has a new manager or catalog.
  std::unique_ptr<ServerItemModel> items_;
};

TEST_F(ServerItemModelTest, TheStatusSlotShowsLoadingThenTheCountOrTheDiscoveryChip) {
  EXPECT_EQ(item("local", 1).status.text, "1 tool");
  EXPECT_EQ(item("local", 3).status.text, "3 tools");
  EXPECT_FALSE(item("local", 3).status.chip);

  // With a count of 0 the slot falls back to the discovery chip, and a server with no harvest
  // recorded counts as not activated.
  const auto untried = item("local", 0).status;
  ASSERT_TRUE(untried.chip);
  EXPECT_EQ(untried.chip->label, "Not activated");
  EXPECT_EQ(untried.chipHelp, "Not activated \u2014 Refresh to connect and fetch its tools.");

  // Both harvests report 0 tools; the success flag decides between "Failed" and "Empty". The
  // recorded error appears unchanged between "Failed: " and the advice.
  manager_->recordHarvest({"local", 0, false, "Harvest error: spawn ENOENT"});
  EXPECT_EQ(item("local").status.chip->label, "Failed");
  EXPECT_EQ(item("local").status.chipHelp,
            "Failed: Harvest error: spawn ENOENT. Check the command/endpoint, then Refresh.");
  manager_->recordHarvest({"local", 0, true, std::nullopt});
  EXPECT_EQ(item("local").status.chip->label, "Empty");

  // A harvest in progress shows "loading" whatever the count.
  makeManager([](const std::string&) -> std::vector<HarvestResult> { return {}; });
  // The replacement manager needs the config loaded before it can be asked to harvest "local".
  load();
  manager_->harvestTools("local");
  items_ = std::make_unique<ServerItemModel>(*manager_, *catalog_);
  // A count of 3 would otherwise read "3 tools", so this shows that loading is checked before the
  // count.
  EXPECT_TRUE(item("local", 3).status.isLoading);
  EXPECT_EQ(item("local", 3, ItemLayout::card).status.text, "loading");
  EXPECT_EQ(item("local", 3, ItemLayout::row).status.text, "loading tools");
  // Comes last because the expectations above need the harvest to be still in progress.
  settle();
}

// A remote server an agent added while its host was untrusted says so, and which file trusts the
// host, for as long as it is off; other servers keep their discovery state.
TEST_F(ServerItemModelTest, AnAgentsRemoteOnAnUntrustedHostSaysWhatWouldTrustIt) {
  // The chip needs both a record of the agent's addition and a disabled entry. "notes" has both,
  // "on-again" has the record but is enabled, and "user-off" is disabled but has no record.
  writeConfig(R"({"mcpServers": {
      "notes": {"url": "https://notes.example.com/mcp", "disabled": true},
      "on-again": {"url": "https://other.example.com/mcp"},
      "user-off": {"url": "https://mine.example.com/mcp", "disabled": true}}})");
  writeFile(
      home_ / ".agent/agent_added_servers.json",
      R"({"notes": {"host": "notes.example.com"}, "on-again": {"host": "other.example.com"}})");
  load();
  const auto notes = item("notes").status;
  ASSERT_TRUE(notes.chip);
  EXPECT_EQ(notes.chip->label, "Host not trusted");
  const std::string hint =
      "Added by an agent and off until you trust its host \u201cnotes.example.com\u201d: add it "
      "to ~/.agent/trusted_mcp_domains.json as {\"domains\": [{\"host\": \"notes.example.com\"}]}, "
      "or switch the server on.";
  EXPECT_EQ(notes.chipHelp, hint);
  for (const char* name : {"on-again", "user-off"}) {
    // With a count of 0 these two still show some discovery chip, so the label can be compared
    // once its presence is asserted.
    ASSERT_TRUE(item(name).status.chip) << name;
    EXPECT_NE(item(name).status.chip->label, "Host not trusted") << name;
  }
}

// The chip says what is still true: a trusted host, a switch turned on or a removal ends it, and
// the last two drop the record of the agent's addition with it.
TEST_F(ServerItemModelTest, TheUntrustedHostChipEndsWhenTheHostIsTrustedOrTheUserActs) {
  // Reads the file again on each call, to see what the manager has written since. A file that
  // cannot be opened gives empty text, which contains no server name either.
  const auto recorded = [this] {
    std::ifstream in(home_ / ".agent/agent_added_servers.json");
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  };
  // False both when there is no chip and when the chip is a different one, such as "Not
  // activated".
  const auto chipShown = [this](const std::string& name) {
    const auto chip = item(name).status.chip;
    return chip && chip->label == "Host not trusted";
  };
  // A listed domain covers its subdomains and ignores case, so "EXAMPLE.com" trusts
  // notes.example.com. The match must start at a dot: "le.com" is a textual ending of the host but
  // does not count. Plain strings in place of host objects, or a bare array at the top level,
  // trust nothing.
  const struct {
    const char* trusted;  // the trusted-domains file; empty for none
    bool chip;
  } cases[] = {
      {"", true},
      {R"({"domains": [{"host": "notes.example.com"}]})", false},
      {R"({"domains": [{"host": "EXAMPLE.com"}]})", false},
      {R"({"domains": [{"host": "other.example.com"}]})", true},
      {R"({"domains": [{"host": "le.com"}]})", true},
      {R"({"domains": ["notes.example.com"]})", true},
      {R"(["notes.example.com"])", true},
  };
  writeConfig(R"({"mcpServers": {
      "notes": {"url": "https://notes.example.com/mcp", "disabled": true},
      "docs": {"url": "https://docs.example.net/mcp", "disabled": true}}})");
  writeFile(home_ / ".agent/agent_added_servers.json",
            R"({"notes": {"host": "notes.example.com"}, "docs": {"host": "docs.example.net"}})");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.trusted);
    // Removed before each case so that none inherits the file of the one before; removing a file
    // that does not exist is not an error.
    std::filesystem::remove(home_ / ".agent/trusted_mcp_domains.json");
    if (*c.trusted) writeFile(home_ / ".agent/trusted_mcp_domains.json", c.trusted);
    load();
    EXPECT_EQ(chipShown("notes"), c.chip);
  }
  // Returns to no trusted hosts, so that below only the user's actions can end a chip.
  std::filesystem::remove(home_ / ".agent/trusted_mcp_domains.json");
  load();

  // One copy serves both updates, switching the same server on and then off again.
  MCPServer on = server("notes");
  on.isActive = true;
  manager_->updateServer(on);
  EXPECT_FALSE(chipShown("notes"));
  on.isActive = false;
  manager_->updateServer(on);
  EXPECT_FALSE(chipShown("notes"));  // the user decided; the agent's mark does not come back
  EXPECT_EQ(recorded().find("notes"), std::string::npos);

  // Settling "notes" must leave the record for "docs" in place; this also makes sure there is a
  // chip for the deletion to end.
  ASSERT_TRUE(chipShown("docs"));
  manager_->deleteServer(server("docs").id);
  EXPECT_EQ(recorded().find("docs"), std::string::npos);
  // The same name, URL and disabled flag as before, with the host still untrusted, so only the
  // dropped record can account for the missing chip.
  writeConfig(R"({"mcpServers": {"docs": {"url": "https://docs.example.net/mcp",
                                          "disabled": true}}})");
  load();
  EXPECT_FALSE(chipShown("docs"));  // a server added again later is not the agent's
}

TEST_F(ServerItemModelTest, UpdatesShowOnlyWithBothVersionsAndANewerOne) {
  const struct {
    const char* meta;
    bool update;
  } cases[] = {
      {R"({"installedVersion": "1.0.0", "latestVersion": "1.2.0"})", true},
      {R"({"latestVersion": "1.2.0"})", false},
      {R"({"installedVersion": "1.2.0", "latestVersion": "1.2.0"})", false},
      {R"({"installedVersion": "2.0", "latestVersion": "1.9"})", false},
  };
  for (const auto& c : cases) {
    // The case's object becomes the value under "local", and the catalog is then made again from
    // the new file.
    writeFile(metaFile_, std::string(R"({"local": )") + c.meta + "}");
    makeCatalog();
    items_ = std::make_unique<ServerItemModel>(*manager_, *catalog_);
    EXPECT_EQ(item("local").showsUpdate, c.update) << c.meta;
  }
  writeFile(metaFile_,
            R"({"local": {"installedVersion": "1.0", "latestVersion": "1.1", "author": "Acme",
                "variantNote": "Also hosted"}})");
  makeCatalog();
  items_ = std::make_unique<ServerItemModel>(*manager_, *catalog_);
  const auto shown = item("local", 0, ItemLayout::row);
  // The text shows the latest version, 1.1, with a "v" in front, not the installed 1.0.
  EXPECT_EQ(shown.updateText, "v1.1");
  EXPECT_EQ(shown.authorLine, "from Acme");
  EXPECT_EQ(shown.rowSubtitle, "from Acme");
  EXPECT_EQ(shown.variantNote, "Also hosted");
}

TEST_F(ServerItemModelTest, RemoteAndExposureFollowTheServerAndAnUnknownExposureIsRouted) {
  // This entry's exposure is "weird"; it is treated as routed, so the action offered is the switch
  // to direct.
  const auto hosted = item("hosted");
  EXPECT_TRUE(hosted.isRemote);
  EXPECT_EQ(hosted.fallbackSymbol, "cloud.fill");
  EXPECT_FALSE(hosted.isDirect);
  EXPECT_EQ(hosted.exposureText, "routed");
  EXPECT_EQ(hosted.exposureActionTitle, "Make direct");

  const auto off = item("off");
  EXPECT_EQ(off.activeHelp, "Inactive \u2014 tools are excluded");
  EXPECT_EQ(off.activeText, "Inactive");
  EXPECT_EQ(item("local").activeHelp, "Active \u2014 tools are routed");
  EXPECT_EQ(item("local").fallbackSymbol, "shippingbox.fill");
}

// A narrow row drops the count's word and draws its capsules as symbols; their tooltips keep
// what the text said.
TEST_F(ServerItemModelTest, ANarrowRowsShortFormsKeepTheirTextsInTheTooltips) {
  const auto counted = item("local", 13, ItemLayout::row).status;
  EXPECT_EQ(counted.shortText, "13");
  EXPECT_EQ(counted.shortHelp, "13 tools");
  // This hint already opens with the chip's label, so the tooltip is the hint alone. The "Empty"
  // hint below opens with "Connected", so there the label is put on a line of its own above it.
  const auto untried = item("local", 0, ItemLayout::row).status;
  EXPECT_EQ(untried.chipSymbolOnlyHelp,
            "Not activated \u2014 Refresh to connect and fetch its tools.");
  manager_->recordHarvest({"local", 0, true, std::nullopt});
  EXPECT_EQ(item("local", 0, ItemLayout::row).status.chipSymbolOnlyHelp,
            "Empty\nConnected \u2014 this server exposes no tools.");

  const auto hosted = item("hosted", 0, ItemLayout::row);
  EXPECT_EQ(hosted.remoteSymbolOnlyHelp,
            "remote\nHosted server \u2014 reached over the network, not run locally");
  EXPECT_EQ(hosted.exposureSymbol, "arrow.left.arrow.right");
  EXPECT_EQ(hosted.exposureSymbolOnlyHelp,
            "routed\nTools stay behind the router's search/execute hop");

  // Gives "local" a newer version so that the row has an update capsule; its tooltip starts with
  // the capsule's text.
  writeFile(metaFile_, R"({"local": {"installedVersion": "1.0", "latestVersion": "1.1"}})");
  makeCatalog();
  items_ = std::make_unique<ServerItemModel>(*manager_, *catalog_);
  EXPECT_EQ(item("local", 0, ItemLayout::row).updateSymbolOnlyHelp,
            "v1.1\nA newer version is available in the registry");
}

TEST_F(ServerItemModelTest, TheSwitchWritesDisabledAndStartsNothing) {
  // Without the unknown exposure, which makes the store refuse every write to the file.
  writeConfig(R"({"mcpServers": {"local": {"command": "npx"}, "off": {"command": "x",
                  "disabled": true}}})");
  load();
  items_->setActive(server("local"), false);
  items_->setActive(server("off"), true);
  // Read from disk, to check what was saved and not just the manager's state. Switching off writes
  // true, while switching on removes the key instead of writing false.
  const auto config = parseJson(readFile(config_));
  EXPECT_EQ(config["mcpServers"]["local"]["disabled"], true);
  EXPECT_FALSE(config["mcpServers"]["off"].contains("disabled"));
  EXPECT_TRUE(manager_->harvesting().empty());
}

}  // namespace
}  // namespace varno::testing

namespace varno::testing {
namespace {

// A server whose entry refers to the vault cannot get its secrets while the vault is off: its
// row and inspector say so, whatever it harvested before; with the vault on they say nothing of
// it.
TEST_F(ServerItemModelTest, ARowWhoseVaultReferencesCannotBeReadSaysTheVaultIsOff) {
  // K is referred to in both the URL and a header, yet the hint names it once. "plain" has a typed
  // value and no reference, so the vault setting must not affect it.
  writeConfig(R"({"mcpServers": {
      "notes": {"url": "https://notes.example.com/mcp?key=${vault:K}",
                "headers": {"Authorization": "${vault:Authorization}", "X-K": "${vault:K}"}},
      "plain": {"command": "npx", "env": {"API_KEY": "typed"}}}})");
  defaults_.setBoolean(VaultFeature::enabledKey, false);
  load();
  const std::string hint =
      "Needs auth \u2014 the Vault is off, so Varno can\u2019t read ${vault:Authorization} and "
      "${vault:K}. Turn the Vault on in Settings, or put the value in the server\u2019s settings.";
  // With 3 tools the slot would normally show the count; the vault message takes its place as well
  // as that of the discovery chip.
  for (const std::int64_t tools : {0, 3}) {
    const auto notes = item("notes", tools).status;
    ASSERT_TRUE(notes.chip) << tools;
    EXPECT_EQ(notes.chip->label, "Needs auth");
    EXPECT_EQ(notes.chipHelp, hint);
  }
  // The inspector is a separate model over the same manager and catalog, and must give the same
  // wording as the row.
  ServerInspectorModel inspector(*manager_, *catalog_, dispatcher_, home_);
  inspector.setServer(server("notes"));
  EXPECT_EQ(inspector.discoveryCallout().text, hint);
  EXPECT_EQ(item("plain", 2).status.text, "2 tools");

  defaults_.setBoolean(VaultFeature::enabledKey, true);
  // There is no load() after the setting changes, so the item has to consult it when it is built.
  EXPECT_EQ(item("notes", 3).status.text, "3 tools");
  EXPECT_THAT(item("notes").status.chipHelp, ::testing::Not(::testing::HasSubstr("Vault is off")));
}

}  // namespace
}  // namespace varno::testing
