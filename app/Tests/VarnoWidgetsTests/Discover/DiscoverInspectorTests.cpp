/*
 * Drives the Discover inspector alone, without the main window, through typed keys and clicks, and
 * checks both what it shows and what an install leaves behind. The fixture writes a router config
 * and a vault secret into a temporary home before any inspector exists, and show() then builds one
 * over those stores. Tests find widgets by object name and read the results from the config file,
 * the keychain and the list of opened addresses. Teardown removes the inspector before it waits
 * for harvest workers that an install may have started.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <fstream>

#include "QuorlMCPStore/Files/AtomicFile.hpp"
#include "QuorlMCPStore/Records/AnyCodable.hpp"
#include "Views/Components/InspectorActionBar.hpp"
#include "Views/Components/InspectorBoxes.hpp"
#include "Views/Discover/DiscoverInspector.hpp"
#include "WidgetTestContext.hpp"

using ::testing::HasSubstr;
using ::testing::Not;

namespace varno {
namespace {

// The two flags are plain bools side by side, required first and secret second, so swapping them
// at a call would still compile.
EnvRequirement inspectorEnv(std::string name, bool required, bool secret) {
  return EnvRequirement{std::move(name), "", required, secret, std::nullopt};
}

// A package whose command ends at once, so the harvest the install starts ends at once too.
RegistryServer inspectorServer(std::vector<EnvRequirement> env) {
  RegistryServer server;
  // The id and the name carry the same string, and the tests that turn this server into another
  // one change both together.
  server.id = server.name = "io.github.acme/weather";
  server.title = "Weather";
  server.description = "Forecasts.";
  server.version = "1.0.0";
  server.repositoryURL = "https://github.com/acme/weather";
  server.package = InstallablePackage{"npm", "@acme/weather", "1.0.0", "true", {}, std::move(env)};
  server.author = "acme";
  return server;
}

// The inspector on its own over the temporary home's store, the vault switched on.
class DiscoverInspectorTest : public testing::WidgetTest {
 protected:
  DiscoverInspectorTest() {
    std::filesystem::create_directories(home_ / ".agent");
    // The temporary stream closes at the end of this statement, so the file is complete before
    // loadServers runs. AServerAlreadyListedShowsInstalled depends on this Linear entry.
    std::ofstream(home_ / ".agent/router_config.json")
        << R"({"mcpServers": {"Linear": {"url": "https://mcp.linear.app/mcp"}}})";
    servers_.loadServers();
    // Runs what loading left on the dispatcher, so that the server list has settled before a test
    // builds its inspector.
    dispatcher_.runPending();
    // The flag and the token come before vault_.load(), so that the load finds both. The first
    // test relies on GITHUB_TOKEN being offered for reuse.
    defaults_.setBoolean("VarnoVaultEnabled", true);
    keychain_.set("GITHUB_TOKEN", "ghp-stored", "", VaultKeychain::Sync::local);
    vault_.load();
  }

  ~DiscoverInspectorTest() override {
    // The inspector goes first, so the steps below cannot reach it. The workers are then waited
    // for before the dispatcher runs, because work they queue while finishing would otherwise be
    // left over when the base fixture is torn down.
    inspector_.reset();
    servers_.waitForHarvestWorkers();
    dispatcher_.runPending();
  }

  // Replaces any inspector from an earlier call. Addresses the inspector asks to open are recorded
  // in opened_ and no browser starts.
  DiscoverInspector& show(const RegistryServer& server) {
    inspector_ = std::make_unique<DiscoverInspector>(
        DiscoverInspector::Services{servers_, vault_, catalog_, nullptr,
                                    [this](const std::string& url) { opened_.push_back(url); }},
        server);
    inspector_->resize(340, 700);
    inspector_->show();
    return *inspector_;
  }

  // Finds a field by its accessible name, which is the variable's name. Null means that the
  // variable has no input, and the first test uses that to show that a vault secret is not asked
  // for again.
  QLineEdit* input(const char* name) const {
    for (auto* field : inspector_->findChildren<QLineEdit*>(QStringLiteral("fieldInput"))) {
      if (field->accessibleName() == QLatin1String(name)) return field;
    }
    return nullptr;
  }

  InspectorActionButton* installButton() const {
    return inspector_->findChild<InspectorActionButton*>(QStringLiteral("installServer"));
  }

  // Gives null both for a missing widget and for a hidden one. isVisible() also needs the
  // ancestors to be shown, which is why show() really shows the inspector.
  QWidget* shown(const char* name) const {
    auto* widget = inspector_->findChild<QWidget*>(QString::fromLatin1(name));
    return widget && widget->isVisible() ? widget : nullptr;
  }

  std::unique_ptr<DiscoverInspector> inspector_;
  std::vector<std::string> opened_;
};

TEST_F(DiscoverInspectorTest, InstallWaitsForEveryRequiredValueAndReturnInstalls) {
  show(inspectorServer({inspectorEnv("CITY", true, false), inspectorEnv("API_KEY", true, true),
                        inspectorEnv("GITHUB_TOKEN", true, true),
                        inspectorEnv("UNITS", false, false)}));
  auto* city = input("CITY");
  auto* key = input("API_KEY");
  ASSERT_TRUE(city && key && input("UNITS"));
  // The vault's secret is reused: no input, the label instead.
  EXPECT_EQ(input("GITHUB_TOKEN"), nullptr);
  auto* reuse = inspector_->findChild<QWidget*>(QStringLiteral("vaultReuse"));
  ASSERT_NE(reuse, nullptr);
  EXPECT_EQ(reuse->findChild<QLabel*>(QStringLiteral("text"))->text(),
            QStringLiteral("In your Vault \u2014 will reuse"));

  auto* install = installButton();
  ASSERT_NE(install, nullptr);
  EXPECT_EQ(install->text(), QStringLiteral("Install"));
  // Two required values are still empty here. Filling CITY alone is not enough, while UNITS is
  // optional and stays blank to the end without holding the button back.
  EXPECT_FALSE(install->isEnabled());
  QTest::keyClicks(city, "Oslo");
  EXPECT_FALSE(install->isEnabled());
  QTest::keyClicks(key, "sk-typed");
  EXPECT_TRUE(install->isEnabled());
  // The secret is masked on screen.
  EXPECT_EQ(key->echoMode(), QLineEdit::Password);
  EXPECT_NE(key->displayText(), key->text());
  EXPECT_EQ(city->echoMode(), QLineEdit::Normal);
  city->clear();
  EXPECT_FALSE(install->isEnabled());
  // Return does nothing while a required value is missing.
  QTest::keyClick(key, Qt::Key_Return);
  EXPECT_EQ(shown("installedBadge"), nullptr);

  // API_KEY still holds its text, so typing CITY again completes the form. The badge is expected
  // straight after Return, with no wait for the harvest.
  QTest::keyClicks(city, "Oslo");
  QTest::keyClick(city, Qt::Key_Return);
  ASSERT_NE(shown("installedBadge"), nullptr);
  EXPECT_FALSE(install->isVisible());
  EXPECT_EQ(shown("installFields"), nullptr);
  // The secret is split in two: the config gets a reference by name, and the typed value goes to
  // the keychain under that same name.
  const auto config = readFile(home_ / ".agent/router_config.json");
  EXPECT_THAT(config, HasSubstr("${vault:API_KEY}"));
  EXPECT_THAT(config, Not(HasSubstr("sk-typed")));
  EXPECT_EQ(keychain_.value("API_KEY", VaultKeychain::Sync::local), "sk-typed");
}

TEST_F(DiscoverInspectorTest, AServerAlreadyListedShowsInstalled) {
  RegistryServer linear = inspectorServer({inspectorEnv("Authorization", true, true)});
  linear.title = "Linear";
  linear.package.reset();
  // Title and address both match the Linear entry that the constructor wrote to the config.
  linear.remote = RemoteEndpoint{"streamable-http", "https://mcp.linear.app/mcp", {}};
  linear.isRemoteOnly = true;
  show(linear);
  auto* badge = shown("installedBadge");
  ASSERT_NE(badge, nullptr);
  EXPECT_EQ(badge->accessibleName(), QStringLiteral("Already installed"));
  EXPECT_EQ(badge->findChild<QLabel*>(QStringLiteral("installedTitle"))->text(),
            QStringLiteral("Installed"));
  EXPECT_FALSE(installButton()->isVisible());
  EXPECT_EQ(shown("remoteWarning"), nullptr);
  EXPECT_NE(shown("remoteTag"), nullptr);

  // Another remote, not listed: the warning, "Add Remote", the endpoint and its transport.
  linear.title = "Linear Beta";
  // The remote address stays the same as that of the listed server, so the address alone must not
  // make a server count as installed.
  linear.name = linear.id = "com.linear/beta";
  inspector_->setServer(linear);
  EXPECT_NE(shown("remoteWarning"), nullptr);
  EXPECT_EQ(installButton()->text(), QStringLiteral("Add Remote"));
  EXPECT_TRUE(installButton()->isVisible());
  EXPECT_EQ(static_cast<QLabel*>(shown("transport"))->text(),
            QStringLiteral("Transport: streamable-http"));
}

TEST_F(DiscoverInspectorTest, RepositoryOpensItsWebAddressAndBadTitlesSayWhy) {
  RegistryServer server = inspectorServer({});
  show(server);
  auto* repository = qobject_cast<QPushButton*>(shown("repositoryLink"));
  ASSERT_NE(repository, nullptr);
  QTest::mouseClick(repository, Qt::LeftButton);
  EXPECT_EQ(opened_, std::vector<std::string>{"https://github.com/acme/weather"});

  // The id and name are ordinary here and only the title is bad. The message quotes the title, so
  // that is the text judged as a server name.
  server.name = server.id = "io.github.acme/escape";
  server.title = "../escape";
  // An address that is not a web address gets no link at all, where the one above was shown and
  // opened.
  server.repositoryURL = "file:///etc/passwd";
  inspector_->setServer(server);
  EXPECT_EQ(shown("repositoryLink"), nullptr);
  auto* error = static_cast<QLabel*>(shown("installError"));
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->text(), QStringLiteral("\u201C../escape\u201D can't be used as a server name."));
  EXPECT_FALSE(installButton()->isEnabled());
}

}  // namespace
}  // namespace varno
