/*
 * Covers the General settings pane: appearance, accent, app icon, namespace, trash retention and
 * launching at login. The pane's model is built over the defaults and server list of the shell
 * fixture, plus a fake login item and a fake icon applier that record their calls. The tests write
 * to the storage beneath the defaults and read it back, so they see what is really stored. Stored
 * settings are read again at each question, while the login switch is read once, when the pane is
 * made.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

#include "Island/ShellManagersFixture.hpp"
#include "Managers/Home/LoginItem.hpp"
#include "ViewModels/Settings/GeneralPaneModel.hpp"
#include "ViewModels/Shell/AppIconApplier.hpp"

using ::testing::ElementsAre;

namespace varno {
namespace {

// A login item whose state the test sets and whose calls it can make fail.
class GeneralPaneLoginItem final : public LoginItem {
 public:
  bool isEnabled() const override { return enabled; }
  void registerItem() override {
    // The call is noted before it can fail, so failed attempts show up in the list too.
    calls.push_back("register");
    if (failRegister) throw std::runtime_error("no session");
    // Reached only when the call succeeds; a failure leaves the state as it was.
    enabled = true;
  }
  void unregisterItem() override {
    calls.push_back("unregister");
    if (failUnregister) throw std::runtime_error("read-only");
    enabled = false;
  }

  bool enabled = false;
  bool failRegister = false;
  bool failUnregister = false;
  std::vector<std::string> calls;
};

class GeneralPaneIconApplier final : public AppIconApplier {
 public:
  void apply(AppIconChoice choice) override { applied.push_back(choice); }
  // Choices in the order they were applied, repeats included.
  std::vector<AppIconChoice> applied;
};

class GeneralPaneModelTest : public testing::ShellManagersTest {
 protected:
  // A fresh pane at each call, for tests that need the login state read anew.
  GeneralPaneModel pane() { return GeneralPaneModel(defaults_, servers_, login_, icons_); }

  GeneralPaneLoginItem login_;
  GeneralPaneIconApplier icons_;
};

TEST_F(GeneralPaneModelTest, WithNothingStoredThePaneShowsTheDefaults) {
  GeneralPaneModel model(defaults_, servers_, login_, icons_);
  EXPECT_EQ(model.appearanceIndex(), 0u);
  EXPECT_EQ(GeneralPaneModel::appearanceItems().at(0),
            (GeneralPaneModel::Item{"System", "system"}));
  EXPECT_EQ(model.checkedAccent(), AccentChoice::indigo);
  EXPECT_EQ(model.accentLabel(), "Indigo");
  EXPECT_EQ(model.appIcon(), AppIconChoice::automatic);
  EXPECT_THAT(model.namespaceItems(), ElementsAre(GeneralPaneModel::Item{"All", ""}));
  EXPECT_EQ(model.namespaceIndex(), 0u);
  // The index is optional, so it is checked before the next line uses it.
  ASSERT_TRUE(model.retentionIndex());
  EXPECT_EQ(GeneralPaneModel::retentionItems().at(*model.retentionIndex()).title, "30 days");
  EXPECT_FALSE(model.launchAtLogin());
  // Showing the pane wrote nothing.
  EXPECT_FALSE(storage_.value("AppearanceOverride"));
  // The defaults shown above are worked out on reading: the keys themselves stay absent.
  EXPECT_FALSE(storage_.value("AccentColorName"));
  EXPECT_TRUE(login_.calls.empty());
}

TEST_F(GeneralPaneModelTest, AStoredAccentNameIsItsChoiceOnlyWhenItMatchesExactly) {
  struct Case {
    std::string stored;
    std::optional<AccentChoice> checked;
    std::string label;
  };
  // "Indigo" with a capital is not the stored name of a choice, so nothing is checked and the
  // label falls back to System. That differs from an absent key, which means indigo.
  const std::vector<Case> cases{
      {"teal", AccentChoice::teal, "Teal"},
      {"monotone", AccentChoice::monotone, "Mono"},
      {"system", AccentChoice::system, "System"},
      {"Indigo", std::nullopt, "System"},
      {"", std::nullopt, "System"},
      {"magenta", std::nullopt, "System"},
  };
  GeneralPaneModel model(defaults_, servers_, login_, icons_);
  for (const auto& [stored, checked, label] : cases) {
    // The same model is used for all cases, which shows that the name is read at each call.
    storage_.setString("AccentColorName", stored);
    EXPECT_EQ(model.checkedAccent(), checked) << stored;
    EXPECT_EQ(model.accentLabel(), label) << stored;
  }
}

TEST_F(GeneralPaneModelTest, AppearanceAndAccentAreWrittenOnlyWhenTheyChange) {
  GeneralPaneModel model(defaults_, servers_, login_, icons_);
  int appearanceWrites = 0;
  int accentWrites = 0;
  const auto a = defaults_.addObserver("AppearanceOverride", [&] { ++appearanceWrites; });
  const auto b = defaults_.addObserver("AccentColorName", [&] { ++accentWrites; });

  model.setAppearance("system");  // the segment shown with nothing stored
  model.setAccent(AccentChoice::indigo);
  EXPECT_EQ(appearanceWrites, 0);
  EXPECT_EQ(accentWrites, 0);

  model.setAppearance("dark");
  model.setAppearance("dark");
  // The second "dark" equals what is stored and causes no write.
  EXPECT_EQ(appearanceWrites, 1);
  EXPECT_EQ(model.appearanceIndex(), 2u);
  // The same call wrote nothing earlier, but now "dark" is stored, so "system" is a change. It is
  // written out as a value and the key is not removed.
  model.setAppearance("system");
  EXPECT_EQ(storage_.string("AppearanceOverride"), "system");
  EXPECT_EQ(appearanceWrites, 2);

  model.setAccent(AccentChoice::pink);
  EXPECT_EQ(storage_.string("AccentColorName"), "pink");
  EXPECT_EQ(accentWrites, 1);
  // A name that is no choice shows System with nothing checked; picking System stores it.
  storage_.setString("AccentColorName", "Pink");
  // The label already says System, yet this must write: the comparison is with the checked choice,
  // and "Pink" has none.
  model.setAccent(AccentChoice::system);
  EXPECT_EQ(storage_.string("AccentColorName"), "system");
  EXPECT_EQ(model.checkedAccent(), AccentChoice::system);
  defaults_.removeObserver(a);
  defaults_.removeObserver(b);
}

TEST_F(GeneralPaneModelTest, StoredAppearanceOtherThanLightOrDarkShowsSystem) {
  GeneralPaneModel model(defaults_, servers_, login_, icons_);
  // Only the exact lower-case names select their segment; "Dark" and "sepia" both land on index 0.
  for (const auto& [stored, index] : std::vector<std::pair<std::string, std::size_t>>{
           {"light", 1}, {"dark", 2}, {"Dark", 0}, {"sepia", 0}, {"system", 0}}) {
    storage_.setString("AppearanceOverride", stored);
    EXPECT_EQ(model.appearanceIndex(), index) << stored;
  }
}

TEST_F(GeneralPaneModelTest, PickingAnAppIconStoresItThenShowsItsArtwork) {
  GeneralPaneModel model(defaults_, servers_, login_, icons_);
  storage_.setString("VarnoAppIconChoice", "neon");
  // A stored name that is no icon choice reads as automatic.
  EXPECT_EQ(model.appIcon(), AppIconChoice::automatic);
  model.setAppIcon(AppIconChoice::dark);
  EXPECT_EQ(storage_.string("VarnoAppIconChoice"), "dark");
  model.setAppIcon(AppIconChoice::automatic);
  // The stored word is "auto", not the name of the enumerator.
  EXPECT_EQ(storage_.string("VarnoAppIconChoice"), "auto");
  // Each pick was applied once and in order, and reading the unknown name before them applied
  // nothing.
  EXPECT_THAT(icons_.applied, ElementsAre(AppIconChoice::dark, AppIconChoice::automatic));
}

TEST_F(GeneralPaneModelTest, NamespacesFollowAllInTheListsOrderAndFollowTheStore) {
  GeneralPaneModel model(defaults_, servers_, login_, icons_);
  int changes = 0;
  model.addObserver([&] { ++changes; });
  serverConfig(
      R"("a": {"command": "a"})",
      R"({"work": {"servers": ["a"]}, "Home": {"servers": []}, "alpha": {"servers": []}})");
  // A lower bound, since one change of the config may be published in more than one step.
  EXPECT_GE(changes, 1);
  // "All" has a fixed first place. The rest follow by character code, so "Home" comes before
  // "alpha".
  EXPECT_THAT(model.namespaceItems(),
              ElementsAre(GeneralPaneModel::Item{"All", ""}, GeneralPaneModel::Item{"Home", "Home"},
                          GeneralPaneModel::Item{"alpha", "alpha"},
                          GeneralPaneModel::Item{"work", "work"}));
  model.setSelectedNamespace("work");
  EXPECT_EQ(storage_.string("SelectedNamespace"), "work");
  // All is 0, Home 1 and alpha 2, so work is 3.
  EXPECT_EQ(model.namespaceIndex(), 3u);
  model.setSelectedNamespace("");
  EXPECT_EQ(model.namespaceIndex(), 0u);
  // A name the store no longer has selects no item.
  storage_.setString("SelectedNamespace", "gone");
  // No index is given instead of 0, because showing All would hide that another name is still
  // stored.
  EXPECT_EQ(model.namespaceIndex(), std::nullopt);
}

TEST_F(GeneralPaneModelTest, RetentionItemsStoreTheirDaysAndNeverStoresZero) {
  GeneralPaneModel model(defaults_, servers_, login_, icons_);
  const auto items = GeneralPaneModel::retentionItems();
  ASSERT_EQ(items.size(), 5u);
  // "Never" is stored as 0 days and comes last.
  EXPECT_EQ(items.back(), (GeneralPaneModel::RetentionItem{"Never", 0}));
  for (std::size_t index = 0; index < items.size(); ++index) {
    model.setRetentionDays(items[index].days);
    EXPECT_EQ(storage_.integer("TrashRetentionDays"), items[index].days);
    // Reading back by days must lead to the same item, which also requires that no two items share
    // a number of days.
    EXPECT_EQ(model.retentionIndex(), index);
  }
  // 45 days is a valid number but belongs to no item, so nothing is selected and the value is not
  // rounded to a neighbour.
  storage_.setInteger("TrashRetentionDays", 45);
  EXPECT_EQ(model.retentionIndex(), std::nullopt);
}

TEST_F(GeneralPaneModelTest, TheLoginSwitchIsReadOnceAndShowsTheRealStateAfterAFailure) {
  login_.enabled = true;
  GeneralPaneModel model(defaults_, servers_, login_, icons_);
  EXPECT_TRUE(model.launchAtLogin());
  // A change made elsewhere shows only in a pane made afterwards.
  login_.enabled = false;
  EXPECT_TRUE(model.launchAtLogin());
  // A new pane reads the login item again and sees the switch off, while the older model still
  // shows it on.
  EXPECT_FALSE(pane().launchAtLogin());

  model.setLaunchAtLogin(true);  // no change of the switch: nothing asked
  EXPECT_TRUE(login_.calls.empty());
  // The item is already off, but the model still shows on, so this is a change to it and the item
  // is asked.
  model.setLaunchAtLogin(false);
  EXPECT_THAT(login_.calls, ElementsAre("unregister"));
  EXPECT_FALSE(model.launchAtLogin());

  login_.calls.clear();
  model.setLaunchAtLogin(true);
  EXPECT_TRUE(login_.enabled);
  EXPECT_TRUE(model.launchAtLogin());

  struct Case {
    bool failRegister;
    bool failUnregister;
  };
  // Registering fails in both cases. In the second, the unregister call that follows fails as
  // well, and that must neither escape nor change the result.
  for (const auto& [failRegister, failUnregister] : {Case{true, false}, Case{true, true}}) {
    login_.enabled = false;
    GeneralPaneModel failing(defaults_, servers_, login_, icons_);
    login_.failRegister = failRegister;
    login_.failUnregister = failUnregister;
    login_.calls.clear();
    failing.setLaunchAtLogin(true);
    // The failed call left the item off, and the switch shows that state, not the one asked for.
    EXPECT_FALSE(failing.launchAtLogin()) << failUnregister;
    // The switch going back off asks once more, silently.
    EXPECT_THAT(login_.calls, ElementsAre("register", "unregister"));
  }
}

}  // namespace
}  // namespace varno
