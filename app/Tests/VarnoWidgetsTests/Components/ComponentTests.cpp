/*
 * Exercises the small shared widgets one at a time, without a common fixture, so no state passes
 * between tests. Each test builds its widget directly and reads back fonts, sizes, drawn state or
 * rendered pixels. Clicks come from QTest, and the island's drag also sends a mouse move built by
 * hand. Callbacks write to local variables, which show both that they ran and how often.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTest>

#include "Views/Components/BrandMark.hpp"
#include "Views/Components/GlassPanel.hpp"
#include "Views/Components/InspectorEmptyState.hpp"
#include "Views/Components/InspectorIsland.hpp"
#include "Views/Components/InteractiveGlassButton.hpp"
#include "Views/Components/TagChip.hpp"
#include "Views/Components/Theme.hpp"

namespace varno {
namespace {

TEST(TagChip, FontTrackingAndInsetsFollowTheSize) {
  struct Case {
    TagChip::Size size;
    int pixelSize;
    QFont::Weight weight;
    double tracking;
    QMargins insets;
  };
  // Insets run left, top, right, bottom, so a mini chip adds 12 pixels to the width and 4 to the
  // height. Only mini has letter spacing.
  const std::vector<Case> cases{
      {TagChip::Size::mini, 9, QFont::Bold, 0.5, {6, 2, 6, 2}},
      {TagChip::Size::small, 10, QFont::DemiBold, 0, {7, 2, 7, 2}},
      {TagChip::Size::regular, 10, QFont::Medium, 0, {8, 3, 8, 3}},
  };
  for (const auto& testCase : cases) {
    const QFont font = TagChip::fontFor(testCase.size);
    EXPECT_EQ(font.pixelSize(), testCase.pixelSize);
    EXPECT_EQ(font.weight(), testCase.weight);
    EXPECT_DOUBLE_EQ(font.letterSpacing(), testCase.tracking);
    EXPECT_EQ(TagChip::insetsFor(testCase.size), testCase.insets);
  }
  TagChip plain(QStringLiteral("Custom"));
  TagChip green(QStringLiteral("Active"), QColor(Qt::green));
  EXPECT_EQ(plain.color(), Theme::color(ColorRole::accent));
  EXPECT_EQ(green.color(), QColor(Qt::green));
  TagChip withSymbol(QStringLiteral("Active"), QColor(Qt::green), std::string("star.fill"));
  EXPECT_GT(withSymbol.sizeHint().width(), green.sizeHint().width());
}

TEST(InspectorEmptyState, TheButtonNeedsBothATitleAndAnAction) {
  int pressed = 0;
  InspectorEmptyState both("server.rack", QStringLiteral("No Server Selected"),
                           QStringLiteral("Pick one."), QStringLiteral("Add Server"),
                           [&] { ++pressed; });
  auto* button = both.findChild<QPushButton*>("emptyStateAction");
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->text(), "Add Server");
  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_EQ(pressed, 1);
  EXPECT_EQ(both.findChild<QLabel*>("emptyStateSummary")->text(), "Pick one.");

  // An empty action counts as none, even with a title. The missing parts are not created at all,
  // rather than hidden, which is why findChild gives null.
  InspectorEmptyState titleOnly("server.rack", QStringLiteral("A"), std::nullopt,
                                QStringLiteral("Add Server"), {});
  EXPECT_EQ(titleOnly.findChild<QPushButton*>("emptyStateAction"), nullptr);
  EXPECT_EQ(titleOnly.findChild<QLabel*>("emptyStateSummary"), nullptr);
  InspectorEmptyState actionOnly("server.rack", QStringLiteral("A"), std::nullopt, std::nullopt,
                                 [] {});
  EXPECT_EQ(actionOnly.findChild<QPushButton*>("emptyStateAction"), nullptr);
}

TEST(InteractiveGlassButton, HeldDownItShrinksAndFadesAndOnlyTheCapsuleTakesClicks) {
  InteractiveGlassButton button(QStringLiteral("Refresh"));
  // The button is never shown or laid out here, so it needs its size set before rect().center()
  // and the click points mean anything.
  button.resize(button.sizeHint());
  const QFontMetrics metrics(button.font());
  // The 24 pixels are the padding of both sides together.
  EXPECT_EQ(button.sizeHint().width(), metrics.horizontalAdvance("Refresh") + 24);
  EXPECT_EQ(button.font().weight(), QFont::Medium);
  EXPECT_EQ(button.drawnScale(), 1.0);
  // setDown changes the drawn state at once: scale and opacity are checked without any time
  // passing.
  button.setDown(true);
  EXPECT_EQ(button.drawnScale(), 0.94);
  EXPECT_EQ(button.drawnOpacity(), 0.85);
  button.setDown(false);
  int clicks = 0;
  QObject::connect(&button, &QAbstractButton::clicked, [&] { ++clicks; });
  QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(1, 1));  // outside the rounded end
  QTest::mouseClick(&button, Qt::LeftButton, {}, button.rect().center());
  EXPECT_EQ(clicks, 1);
}

TEST(BrandMark, WithoutItsResourceTheFallbackFillsTheSquare) {
  // A precondition for the pixel checks below: with a glyph present, paint() would not be drawing
  // the fallback.
  EXPECT_FALSE(BrandMark::hasGlyph());
  BrandMark mark(64);
  EXPECT_EQ(mark.size(), QSize(64, 64));
  QImage image(64, 64, QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds undefined pixels, so without this the alpha checks could read leftovers.
  image.fill(Qt::transparent);
  QPainter painter(&image);
  BrandMark::paint(painter, QRectF(0, 0, 64, 64), QColor(Qt::blue));
  painter.end();
  EXPECT_NE(image.pixelColor(32, 10).alpha(), 0) << "the square is drawn";
  EXPECT_EQ(image.pixelColor(1, 1).alpha(), 0) << "its corners are rounded";
}

TEST(GlassPanel, NeverBlursAnAncestorAndDrawsWithoutABackdrop) {
  QWidget window;
  window.resize(200, 200);
  auto* panel = new GlassPanel(&window, 16, true);
  panel->setGeometry(20, 20, 100, 60);
  // The window contains the panel, so painting it as the backdrop would mean painting the panel
  // inside itself.
  panel->setBackdrop(&window);  // an ancestor: ignored, fill and stroke only
  window.show();
  EXPECT_FALSE(panel->grab().isNull());
  // A capsule's radius is half the height, 60 / 2 = 30, and replaces the 16 given to the
  // constructor.
  panel->setCapsule(true);
  EXPECT_EQ(panel->cornerRadius(), 30);
}

}  // namespace
}  // namespace varno

namespace varno {
namespace {

TEST(InspectorIsland, DraggingTheHandleResizesWithinTheBoundsAndCommitsOnce) {
  double width = 360;
  std::vector<double> commits;
  // The island keeps the width outside itself: it reads it through the first callback and writes
  // it through the second while dragging. The last callback receives the final value.
  InspectorIsland island([&] { return width; }, [&](double value) { width = value; }, 300, 800,
                         [&](double value) { commits.push_back(value); });
  island.resize(int(width), 400);
  island.show();
  island.repaint();
  QWidget* handle = island.handle();
  const QPoint start(6, 200);
  QTest::mousePress(handle, Qt::LeftButton, {}, start);
  // Moving 50 pixels to the left widens the island, 360 + 50 = 410, which lies within 300 to 800.
  // A move event names no button of its own; the held left button goes in the set of pressed
  // buttons.
  QMouseEvent move(QEvent::MouseMove, QPointF(start - QPoint(50, 0)),
                   QPointF(handle->mapToGlobal(start - QPoint(50, 0))), Qt::NoButton,
                   Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(handle, &move);
  EXPECT_EQ(width, 410);
  EXPECT_EQ(island.width(), 410);
  // The width follows the drag live, but the commit waits for the release and happens once.
  EXPECT_TRUE(commits.empty());
  QTest::mouseRelease(handle, Qt::LeftButton, {}, start - QPoint(50, 0));
  EXPECT_EQ(commits, std::vector<double>{410});
}

}  // namespace
}  // namespace varno
