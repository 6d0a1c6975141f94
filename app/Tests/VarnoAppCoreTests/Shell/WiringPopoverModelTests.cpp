/*
 * Checks the popover that lists the clients and wires or unwires each with one button. A press
 * goes through the wiring manager to real files under the temporary home, and a detection then
 * waits in the dispatcher. Only when that has run do the rows show the new status, so the tests
 * drain the dispatcher before they read one. The message of a press is kept by the popover model
 * itself and not by the manager, so it ends with that model.
 */
#include <gtest/gtest.h>

#include "ViewModels/Shell/WiringPopoverModel.hpp"
#include "Wiring/WiringFixture.hpp"

namespace fs = std::filesystem;

namespace varno {
namespace {

class WiringPopoverTest : public testing::WiringTest {
 protected:
  void SetUp() override {
    WiringTest::SetUp();
    popover_.emplace(*manager_);
  }

  // Builds the rows anew at each call and returns a copy, so a row fetched before a press does not
  // change with it. An unknown id throws, which fails the test at once.
  WiringPopoverModel::Row row(const std::string& id) const {
    for (auto& row : popover_->rows()) {
      if (row.id == id) return row;
    }
    throw std::logic_error("no row " + id);
  }

  // Wires through the popover and publishes the statuses it detected.
  void press(const std::string& id) {
    popover_->press(id);
    dispatcher_.runPending();
  }

  std::optional<WiringPopoverModel> popover_;
};

TEST_F(WiringPopoverTest, RowsShowEachStatusWithItsTextTooltipAndButton) {
  // Before the first detection has published, every client reads as not configured.
  auto rows = popover_->rows();
  ASSERT_EQ(rows.size(), 7u);
  EXPECT_EQ(rows.front().id, "Antigravity");
  for (const auto& row : rows) {
    EXPECT_EQ(row.statusText, "Not configured") << row.id;
    EXPECT_EQ(row.buttonTitle, "Wire");
  }
  // The divider separates neighbours, so the last row has none.
  EXPECT_TRUE(rows.front().dividerAfter);
  EXPECT_FALSE(rows.back().dividerAfter);
  EXPECT_EQ(popover_->countText(), "0/7");

  write(home_ / ".cursor/mcp.json", R"({"mcpServers": {"a": {"command": "npx"}}})");
  // Wired through the manager and not through the popover, so the row reads Connected and still
  // carries no result message.
  manager_->wire(profile("Cursor"));
  write(home_ / ".claude.json", R"({"mcpServers": {"own": {"command": "own"}}})");
  // The opening of the popover asks for a detection, which picks up the files written above once
  // the dispatcher runs.
  popover_->appeared();
  dispatcher_.runPending();

  // One client for each status: Cursor is routed, ClaudeCode has a server of its own but no
  // router, and Codex has no file.
  struct Case {
    const char* id;
    const char* text;
    ShellTint dot;
    const char* tooltip;
    const char* button;
    bool prominent;
  };
  const Case cases[] = {
      {"Cursor", "Connected", ShellTint::green,
       "Connected — this client's config routes MCP through the Varno router.", "Unwire", false},
      {"ClaudeCode", "Partial — not routed", ShellTint::orange,
       "This client has its own MCP servers but isn't routed through Varno. Wire it to route them "
       "through the router (your existing servers are imported, not lost).",
       "Wire", true},
      {"Codex", "Not configured", ShellTint::secondary,
       "No config file for this client yet. Wire it to create one pointing at the Varno router.",
       "Wire", true},
  };
  for (const auto& c : cases) {
    const auto shown = row(c.id);
    EXPECT_EQ(shown.statusText, c.text) << c.id;
    EXPECT_EQ(shown.dotTint, c.dot) << c.id;
    EXPECT_EQ(shown.statusTooltip, c.tooltip) << c.id;
    EXPECT_EQ(shown.buttonTitle, c.button) << c.id;
    EXPECT_EQ(shown.buttonProminent, c.prominent) << c.id;
    EXPECT_FALSE(shown.result) << c.id;
  }
  // Only Cursor counts; the partly configured ClaudeCode does not, although it has a config file.
  EXPECT_EQ(popover_->countText(), "1/7");
  EXPECT_EQ(row("Codex").displayName, "OpenAI Codex");
}

TEST_F(WiringPopoverTest, WiringTellsHowManyServersCameIntoTheStore) {
  write(home_ / ".cursor/mcp.json",
        R"({"mcpServers": {"a": {"command": "npx"}, "b": {"url": "https://example.com/mcp"}}})");
  write(home_ / ".claude.json", R"({"mcpServers": {"c": {"command": "c"}}})");
  press("Cursor");
  press("ClaudeCode");
  press("Codex");
  // The counts follow the files above: Cursor lists a command server and a URL server, ClaudeCode
  // lists one, and Codex has no file. One server takes the singular, zero the plural.
  const std::pair<const char*, const char*> expected[] = {
      {"Cursor", "Wired — imported 2 servers. Restart Cursor to apply."},
      {"ClaudeCode", "Wired — imported 1 server. Restart Claude Code to apply."},
      {"Codex", "Wired — imported 0 servers. Restart OpenAI Codex to apply."},
  };
  for (const auto& [id, message] : expected) {
    const auto shown = row(id);
    ASSERT_TRUE(shown.result) << id;
    // The false marks the message as no error.
    EXPECT_EQ(*shown.result, (WiringPopoverModel::Result{false, message}));
    EXPECT_EQ(shown.statusText, "Connected");
    EXPECT_EQ(shown.buttonTitle, "Unwire");
  }
  EXPECT_EQ(WiringPopoverModel::resultSymbol(*row("Cursor").result), "checkmark.circle.fill");
  EXPECT_EQ(WiringPopoverModel::resultTextTint(*row("Cursor").result), ShellTint::secondary);
  EXPECT_EQ(popover_->countText(), "3/7");
  // A new popover (the next opening) starts without messages.
  EXPECT_FALSE(WiringPopoverModel(*manager_).rows()[3].result);
}

TEST_F(WiringPopoverTest, UnwiringWithAndWithoutABackupEndsWithTheRestartLine) {
  // With a backup: the file had servers of its own before the wiring.
  const auto cursorFile = home_ / ".cursor/mcp.json";
  const std::string original = R"({"mcpServers": {"a": {"command": "npx"}}})";
  write(cursorFile, original);
  press("Cursor");
  // The same button now unwires, since the first press left the client wired.
  press("Cursor");
  EXPECT_EQ(*row("Cursor").result,
            (WiringPopoverModel::Result{false, "Unwired. Restart Cursor to apply."}));
  // Equal to the last byte, so the file was put back as it was and not merely stripped of the
  // router's entry.
  EXPECT_EQ(read(cursorFile), original);
  // The file that came back lists its own server a, so the client is partly configured again and
  // not unconfigured.
  EXPECT_EQ(row("Cursor").statusText, "Partial — not routed");

  // Without one: the wiring created the file, so the file goes again.
  press("Windsurf");
  const auto windsurfFile = home_ / ".codeium/windsurf/mcp_config.json";
  // No file stood there before the wiring, so there was nothing to back up; unwiring has to tell
  // this case from the one above.
  ASSERT_TRUE(backupsOf(windsurfFile).empty());
  press("Windsurf");
  EXPECT_EQ(row("Windsurf").result->message, "Unwired. Restart Windsurf to apply.");
  EXPECT_FALSE(std::filesystem::exists(windsurfFile));
  EXPECT_EQ(row("Windsurf").statusText, "Not configured");
}

TEST_F(WiringPopoverTest, AFailureIsRedWithTheErrorsTextAndDetectsNothing) {
  const auto file = home_ / ".cursor/mcp.json";
  // Valid JSON, but an array has no place for an mcpServers object, so the wiring cannot edit it.
  write(file, "[1, 2]");
  popover_->appeared();
  dispatcher_.runPending();
  ASSERT_EQ(row("Cursor").statusText, "Partial — not routed");

  // Calls the model directly, as the fixture's press() would drain the dispatcher and hide whether
  // a detection had been queued.
  popover_->press("Cursor");
  EXPECT_EQ(dispatcher_.pendingCount(), 0u) << "no detection after a failure";
  const auto result = row("Cursor").result;
  ASSERT_TRUE(result);
  EXPECT_TRUE(result->isError);
  // Searching backwards from position 0 can match only at the start, so this compares the
  // beginning of the message and leaves its ending open.
  EXPECT_EQ(result->message.rfind("Couldn't update mcp.json — it's valid JSON but its top level "
                                  "is an array",
                                  0),
            0u)
      << result->message;
  EXPECT_EQ(WiringPopoverModel::resultSymbol(*result), "exclamationmark.triangle.fill");
  EXPECT_EQ(WiringPopoverModel::resultSymbolTint(*result), ShellTint::red);
  EXPECT_EQ(WiringPopoverModel::resultTextTint(*result), ShellTint::red);
  // The failed press must leave the user's file as it was.
  EXPECT_EQ(read(file), "[1, 2]");

  // The next action on the client replaces the line.
  write(file, R"({"mcpServers": {}})");
  press("Cursor");
  EXPECT_FALSE(row("Cursor").result->isError);

  // Without the router, wiring stops before any file and says so.
  fs::remove(routerPath_);
  // Codex had no config file, so the check below that none exists shows that the missing router
  // was noticed before anything was written.
  popover_->press("Codex");
  EXPECT_EQ(row("Codex").result->message,
            "Native router not installed at ~/.agent/bin/quorl-mcp-router — build & install it "
            "first.");
  EXPECT_FALSE(fs::exists(home_ / ".codex/config.toml"));
}

TEST_F(WiringPopoverTest, AClientWhoseServersCannotBeImportedIsNotWiredAndSaysWhy) {
  const auto store = home_ / ".agent/router_config.json";
  // Cut off in the middle of an object, so the store cannot be parsed and taking in Cursor's
  // server would mean overwriting it.
  write(store, "{\"mcpServers\": {");
  const auto file = home_ / ".cursor/mcp.json";
  const std::string original = R"({"mcpServers": {"a": {"command": "npx"}}})";
  write(file, original);

  press("Cursor");

  // The import error is quoted whole inside the message, with its own full stop before the closing
  // bracket.
  EXPECT_EQ(*row("Cursor").result,
            (WiringPopoverModel::Result{
                true, "Cursor was not wired: its servers could not be imported (Couldn't read " +
                          store.string() + "; left it untouched to avoid data loss.)."}));
  // Importing has to come before the client's file is changed: wired without it, Cursor would lose
  // its server a.
  EXPECT_EQ(read(file), original);
  EXPECT_EQ(row("Cursor").statusText, "Partial — not routed");
}

}  // namespace
}  // namespace varno
