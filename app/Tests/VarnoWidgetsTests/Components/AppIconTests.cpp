/*
 * Checks the app icon picker, the turning icon view and the window icon in a build without
 * artwork, where plain fallback colours stand in. The view tests share two fixture members:
 * defaults_ holds the stored choice, and dispatcher_ supplies the time. Writing the default starts
 * a turn, advance() moves it on, and flip() and drawnAngle() show where it has got to.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QTest>

#include "Views/Components/AppIcon/AppIconArtwork.hpp"
#include "Views/Components/AppIcon/AppIconPicker.hpp"
#include "Views/Components/AppIcon/AppIconView.hpp"
#include "Views/Components/AppIcon/WindowIconApplier.hpp"
#include "Views/Components/Theme.hpp"
#include "WidgetTestContext.hpp"

namespace varno {
namespace {

using namespace std::chrono_literals;
using AppIconTest = testing::WidgetTest;

TEST_F(AppIconTest, WithoutArtworkThePickerStillShowsThreeTilesInOrder) {
  EXPECT_FALSE(AppIconArtwork::image(false).has_value()) << "the tests carry no artwork";
  EXPECT_FALSE(AppIconArtwork::image(true).has_value());
  EXPECT_EQ(AppIconArtwork::fallbackFace(false), QColor::fromRgbF(0.92f, 0.92f, 0.92f));
  EXPECT_EQ(AppIconArtwork::fallbackFace(true), QColor(Qt::black));
  AppIconPicker picker(AppIconChoice::automatic, 46);
  std::vector<AppIconChoice> reported;
  picker.onSelectionChanged = [&](AppIconChoice choice) { reported.push_back(choice); };
  const std::vector<std::pair<AppIconChoice, QString>> tiles{{AppIconChoice::automatic, "System"},
                                                             {AppIconChoice::light, "Light"},
                                                             {AppIconChoice::dark, "Dark"}};
  // Starts below every valid position, so a first tile at x = 0 still passes. Strictly growing x
  // values then prove the order from left to right.
  int previousX = -1;
  picker.show();
  for (const auto& [choice, text] : tiles) {
    QAbstractButton* tile = picker.tile(choice);
    ASSERT_NE(tile, nullptr);
    EXPECT_EQ(tile->text(), text);
    EXPECT_EQ(tile->toolTip(), text + QStringLiteral(" app icon"));
    EXPECT_GT(tile->x(), previousX);
    previousX = tile->x();
    EXPECT_FALSE(tile->grab().isNull());
  }
  EXPECT_TRUE(picker.tile(AppIconChoice::automatic)->isChecked());
  QTest::mouseClick(picker.tile(AppIconChoice::dark), Qt::LeftButton);
  // Clicking the chosen tile again does not clear it, yet it is still reported, so `reported` ends
  // with two entries.
  QTest::mouseClick(picker.tile(AppIconChoice::dark), Qt::LeftButton);
  EXPECT_EQ(picker.selection(), AppIconChoice::dark);
  EXPECT_TRUE(picker.tile(AppIconChoice::dark)->isChecked()) << "a second click keeps it chosen";
  EXPECT_FALSE(picker.tile(AppIconChoice::automatic)->isChecked());
  EXPECT_EQ(reported, (std::vector<AppIconChoice>{AppIconChoice::dark, AppIconChoice::dark}));
}

TEST_F(AppIconTest, AStoredValueInAnotherCaseReadsAsSystem) {
  // Stored values are matched with their case: "Dark" is not "dark", so it reads as automatic and
  // the view follows the theme.
  defaults_.setString(appIconChoiceKey, "Dark");
  AppIconView view(64, std::nullopt, defaults_, dispatcher_);
  EXPECT_EQ(view.resolvedDark(), Theme::isDark());
  AppIconPicker picker(currentAppIconChoice(defaults_), 46);
  EXPECT_TRUE(picker.tile(AppIconChoice::automatic)->isChecked());
}

TEST_F(AppIconTest, TwoChangesWithinAHalfTurnEndAtRestOnTheLatestArtwork) {
  AppIconView view(64, std::nullopt, defaults_, dispatcher_);
  view.show();
  EXPECT_EQ(view.flip().shownDark(), false);
  EXPECT_EQ(view.drawnAngle(), 0);
  defaults_.setString(appIconChoiceKey, "dark");
  // The angle is already 90 once the default is written, before any time has passed.
  EXPECT_EQ(view.drawnAngle(), 90);
  EXPECT_TRUE(view.flip().flipping());
  dispatcher_.advance(100ms);
  defaults_.setString(appIconChoiceKey, "light");
  // Now 160 ms after the first change but only 60 ms after the second. The light face must still
  // be showing, because the second change replaced the target of the first turn.
  dispatcher_.advance(60ms);
  EXPECT_EQ(view.flip().shownDark(), false) << "the first turn's target is gone: no swap";
  dispatcher_.advance(1s);
  EXPECT_EQ(view.flip().shownDark(), false);
  EXPECT_EQ(view.drawnAngle(), 0);
  EXPECT_FALSE(view.flip().flipping());
  EXPECT_FALSE(view.grab().isNull());
}

TEST_F(AppIconTest, AFixedChoiceNeverTurns) {
  // A choice given to the constructor takes the place of the stored one, so the write to defaults_
  // below has no effect on this view.
  AppIconView view(64, AppIconChoice::light, defaults_, dispatcher_);
  view.show();
  defaults_.setString(appIconChoiceKey, "dark");
  EXPECT_EQ(view.drawnAngle(), 0);
  EXPECT_FALSE(view.flip().flipping());
  dispatcher_.advance(1s);
  EXPECT_EQ(view.flip().shownDark(), false);
}

TEST_F(AppIconTest, WithoutArtworkEveryChoiceShowsTheApplicationsOwnIcon) {
  WindowIconApplier applier;
  for (const auto choice : allAppIconChoices) {
    applier.apply(choice);
    // Only emptiness is compared, so the test holds whether or not the application has an icon of
    // its own.
    EXPECT_EQ(QApplication::windowIcon().isNull(), AppIconArtwork::applicationIcon().isNull());
  }
}

}  // namespace
}  // namespace varno
