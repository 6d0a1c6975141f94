/*
 * Applies each pair of appearance and accent in turn and measures the contrast of the colours that
 * result, so a theme change that makes text hard to read fails here. The ratio function is checked
 * first against known values, because the other tests rest on its answers. Those tests hand a
 * check to forEveryLook, which applies a look and then calls the check, so colours and palettes
 * have to be read inside the check. The applied theme outlives a test, so the fixture sets a fixed
 * one afterwards.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>

#include "Views/Components/ButtonStyles.hpp"
#include "Views/Components/Contrast.hpp"
#include "Views/Components/Theme.hpp"

namespace varno {
namespace {

// Every text colour the screens use, against every surface it is drawn on, in light and dark and
// for every accent choice: 4.5:1 at least.
class ThemeContrastTest : public ::testing::Test {
 protected:
  // Without this the last look applied, dark with the last accent, would carry over into whatever
  // test runs next in the same process.
  void TearDown() override { Theme::apply(Theme::Appearance::system, AccentChoice::indigo); }

  template <typename Check>
  static void forEveryLook(const Check& check) {
    for (const auto appearance : {Theme::Appearance::light, Theme::Appearance::dark}) {
      for (const auto accent : allAccentChoices) {
        Theme::apply(appearance, accent);
        // Goes into the failure messages: one EXPECT runs once per look, so its line alone would
        // not tell which look failed.
        const std::string look =
            std::string(appearance == Theme::Appearance::dark ? "dark " : "light ") +
            std::string(rawValue(accent));
        check(look);
      }
    }
  }
};

TEST(Contrast, MatchesTheKnownRatios) {
  // The ratio adds 0.05 to both luminances, so white on black gives 1.05 / 0.05 = 21 and a colour
  // on itself gives 1.
  EXPECT_NEAR(Contrast::ratio(Qt::black, Qt::white), 21.0, 0.01);
  EXPECT_NEAR(Contrast::ratio(Qt::white, Qt::white), 1.0, 0.001);
  // This grey has a luminance near 0.181, so white against it gives 1.05 / 0.231, about 4.54, just
  // over the limit of 4.5.
  EXPECT_NEAR(Contrast::ratio(QColor(0x76, 0x76, 0x76), Qt::white), 4.54, 0.01);
  // Half-transparent black over white is the grey it composes to.
  EXPECT_NEAR(Contrast::ratio(QColor(0, 0, 0, 128), Qt::white),
              Contrast::ratio(QColor(0x7F, 0x7F, 0x7F), Qt::white), 0.05);
}

TEST_F(ThemeContrastTest, LabelsReadOnEverySurface) {
  forEveryLook([](const std::string& look) {
    for (const auto role :
         {ColorRole::primaryText, ColorRole::secondaryText, ColorRole::tertiaryText}) {
      for (const QColor& surface : Theme::textSurfaces()) {
        EXPECT_GE(Contrast::ratio(Theme::color(role), surface), Contrast::minimum)
            << look << " role " << int(role) << " on " << surface.name().toStdString();
      }
    }
    // Fetched inside the check because palette() returns a copy, which would not follow the next
    // Theme::apply.
    const QPalette palette = QApplication::palette();
    for (const auto group : {QPalette::Base, QPalette::Window}) {
      EXPECT_GE(Contrast::ratio(palette.color(QPalette::PlaceholderText), palette.color(group)),
                Contrast::minimum)
          << look << " placeholder";
      EXPECT_GE(Contrast::ratio(palette.color(QPalette::Text), palette.color(group)),
                Contrast::minimum)
          << look;
    }
    // A sidebar row selected while the sidebar has no focus: primary text on a grey fill.
    const QColor grey = Contrast::over(Theme::color(ColorRole::quaternaryText),
                                       Theme::color(ColorRole::sidebarBackground));
    EXPECT_GE(Contrast::ratio(Theme::color(ColorRole::primaryText), grey), Contrast::minimum)
        << look;
  });
}

TEST_F(ThemeContrastTest, TextOnTheAccentAndTintedTextsRead) {
  forEveryLook([](const std::string& look) {
    EXPECT_GE(
        Contrast::ratio(Theme::color(ColorRole::onAccent), Theme::color(ColorRole::accentFill)),
        Contrast::minimum)
        << look;
    const QPalette palette = QApplication::palette();
    EXPECT_GE(Contrast::ratio(palette.color(QPalette::HighlightedText),
                              palette.color(QPalette::Highlight)),
              Contrast::minimum)
        << look;
    for (const auto role : {ColorRole::accent, ColorRole::red, ColorRole::green, ColorRole::orange,
                            ColorRole::yellow}) {
      for (const QColor& surface : Theme::textSurfaces()) {
        // The role's colour is not measured as it stands. readable() is given the surface as well,
        // so one role may end up as a different colour on each surface.
        EXPECT_GE(Contrast::ratio(Theme::readable(Theme::color(role), surface), surface),
                  Contrast::minimum)
            << look << " role " << int(role) << " on " << surface.name().toStdString();
      }
    }
  });
}

TEST_F(ThemeContrastTest, ProminentAndDestructiveButtonsRead) {
  forEveryLook([](const std::string& look) {
    for (const bool destructive : {false, true}) {
      QPushButton prominent("Add Server");
      applyButtonLook(&prominent, ButtonLook::prominent, destructive);
      EXPECT_GE(Contrast::ratio(prominent.palette().color(QPalette::ButtonText),
                                prominent.palette().color(QPalette::Button)),
                Contrast::minimum)
          << look << (destructive ? " destructive" : "");
      QPushButton bordered("Empty Trash");
      applyButtonLook(&bordered, ButtonLook::bordered, destructive);
      // The text is measured against a fill 15% brighter than the palette's: lighter(115) turns an
      // HSV value of 200 into 230.
      EXPECT_GE(Contrast::ratio(bordered.palette().color(QPalette::ButtonText),
                                bordered.palette().color(QPalette::Button).lighter(115)),
                Contrast::minimum)
          << look << (destructive ? " destructive" : "");
    }
  });
}

}  // namespace
}  // namespace varno
