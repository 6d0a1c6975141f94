/*
 * Checks the autostart entry from where it is placed, through writing and removing it, to how the
 * program path is escaped. The tests pass the entry path by hand or take it from the environment,
 * always inside the fixture's temporary home. Enabled means what the file says at that moment, not
 * what was last registered.
 */
#include <gtest/gtest.h>

#include "Managers/Home/XdgAutostartLoginItem.hpp"
#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "VarnoTestSupport/TemporaryHomeTest.hpp"

namespace fs = std::filesystem;

namespace varno {
namespace {

using XdgAutostartLoginItemTest = testing::TemporaryHomeTest;

TEST_F(XdgAutostartLoginItemTest, EntryLivesUnderTheConfigurationFolder) {
  EXPECT_EQ(XdgAutostartLoginItem::defaultEntryFile(), home_ / ".config/autostart/varno.desktop");
  environment_.set("XDG_CONFIG_HOME", (root_ / "config").string());
  EXPECT_EQ(XdgAutostartLoginItem::defaultEntryFile(), root_ / "config/autostart/varno.desktop");
  // A relative folder is not a configuration folder.
  environment_.set("XDG_CONFIG_HOME", "relative/config");
  EXPECT_EQ(XdgAutostartLoginItem::defaultEntryFile(), home_ / ".config/autostart/varno.desktop");
  environment_.set("XDG_CONFIG_HOME", "");
  EXPECT_EQ(XdgAutostartLoginItem::defaultEntryFile(), home_ / ".config/autostart/varno.desktop");
}

TEST_F(XdgAutostartLoginItemTest, RegisterWritesTheEntryAndUnregisterRemovesIt) {
  const auto entry = home_ / ".config/autostart/varno.desktop";
  XdgAutostartLoginItem item("/opt/varno/bin/Varno", entry);
  EXPECT_FALSE(item.isEnabled());

  item.registerItem();
  EXPECT_TRUE(item.isEnabled());
  EXPECT_EQ(readFile(entry),
            "[Desktop Entry]\nType=Application\nName=Varno\nExec=\"/opt/varno/bin/Varno\"\n"
            "X-GNOME-Autostart-enabled=true\n");

  // An entry the desktop has hidden does not start anything.
  writeFileAtomically(entry, "[Desktop Entry]\nType=Application\nHidden = true\n");
  EXPECT_FALSE(item.isEnabled());
  // Only a Hidden key in the [Desktop Entry] group counts, so the same key under [Other] leaves
  // the item enabled.
  writeFileAtomically(entry, "[Desktop Entry]\nType=Application\n[Other]\nHidden=true\n");
  EXPECT_TRUE(item.isEnabled());

  item.unregisterItem();
  EXPECT_FALSE(fs::exists(entry));
  EXPECT_FALSE(item.isEnabled());
  // Removing an entry that is already gone is not an error.
  EXPECT_NO_THROW(item.unregisterItem());
}

TEST_F(XdgAutostartLoginItemTest, ProgramPathStaysOneArgumentThatNothingInterprets) {
  // Two escapes stack up: quoting the argument turns a\b into a\\b, then the file's string escape
  // doubles each backslash to a\\\\b. A percent sign is doubled because Exec reads a single one as
  // a field code.
  EXPECT_EQ(XdgAutostartLoginItem::entryText(R"(/opt/My "App"/$HOME/`id`/100%/a\b)"),
            "[Desktop Entry]\nType=Application\nName=Varno\n"
            R"(Exec="/opt/My \\"App\\"/\\$HOME/\\`id\\`/100%%/a\\\\b")"
            "\nX-GNOME-Autostart-enabled=true\n");
  // A line break would let the path add a key of its own to the file.
  EXPECT_THROW(XdgAutostartLoginItem::entryText("/opt/a\nExec=rm"), std::runtime_error);
  EXPECT_THROW(XdgAutostartLoginItem::entryText("/opt/\xff"), std::runtime_error);

  XdgAutostartLoginItem unknown("", home_ / ".config/autostart/varno.desktop");
  // The refusal has to come before anything is written, so that a failed registration leaves no
  // entry behind.
  EXPECT_THROW(unknown.registerItem(), std::runtime_error);
  EXPECT_FALSE(fs::exists(home_ / ".config/autostart/varno.desktop"));
}

}  // namespace
}  // namespace varno
