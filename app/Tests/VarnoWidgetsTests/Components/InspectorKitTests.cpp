/*
 * Drives the inspector's island, scaffold, markdown editor, action button and headers as real
 * widgets, sending them Qt events and reading back sizes, palettes, properties and children. The
 * host's side is played by lambdas over local variables, so a test sees what a component reads and
 * what it writes back. dragHandle turns a list of offsets into mouse events for the island tests.
 * Checks that depend on layout come after show() and processEvents(). Many children are found by
 * object name, so renaming one in a component makes findChild return null here.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTest>
#include <QToolButton>

#include "Views/Components/ElidedLabel.hpp"
#include "Views/Components/InspectorActionBar.hpp"
#include "Views/Components/InspectorContentShell.hpp"
#include "Views/Components/InspectorHeaders.hpp"
#include "Views/Components/InspectorIsland.hpp"
#include "Views/Components/InspectorMarkdownEditor.hpp"
#include "Views/Components/InspectorScaffold.hpp"
#include "Views/Components/Contrast.hpp"
#include "Views/Components/Theme.hpp"

namespace varno {
namespace {

// One drag of the handle through the given offsets from where it was pressed: {-50, -30} goes
// 50 left, then 20 back to the right.
void dragHandle(QWidget* handle, const std::vector<int>& offsets) {
  const QPointF start(6, 100);
  // Taken once, before the press: each later global point is this start plus its offset, even if
  // the handle has shifted under the pointer because the island was resized in the meantime.
  const QPointF globalStart = handle->mapToGlobal(start);
  auto send = [&](QEvent::Type type, int dx, Qt::MouseButton button, Qt::MouseButtons buttons) {
    QMouseEvent event(type, start + QPointF(dx, 0), globalStart + QPointF(dx, 0), button, buttons,
                      Qt::NoModifier);
    QApplication::sendEvent(handle, &event);
  };
  send(QEvent::MouseButtonPress, 0, Qt::LeftButton, Qt::LeftButton);
  for (const int dx : offsets) send(QEvent::MouseMove, dx, Qt::NoButton, Qt::LeftButton);
  // The release happens where the last move ended, so it adds no further distance. With no offsets
  // it lands on the press point and the whole gesture is a plain click.
  send(QEvent::MouseButtonRelease, offsets.empty() ? 0 : offsets.back(), Qt::LeftButton,
       Qt::NoButton);
}

TEST(InspectorIsland, DragsResizeWithinTheBoundsFromTheWidthAtTheirFirstChange) {
  struct Case {
    std::vector<int> offsets;
    double width;
  };
  // The island grows as the pointer goes left: 360 + 50 = 410. Going 100 right would give 260 and
  // stops at 300, and 600 left would give 960 and stops at 800. Offsets count from the press and
  // do not add up: {-50, -30} ends at 360 + 30 = 390, where summing them would give 440.
  const std::vector<Case> cases{
      {{-50}, 410}, {{100}, 300}, {{-600}, 800}, {{-50, -30}, 390}, {{-10, -30, -50}, 410}};
  for (const auto& c : cases) {
    double width = 360;
    std::vector<double> commits;
    // The getter and setter share the local width, so the island works on the host's value. The
    // last callback only records, which keeps live changes during the drag apart from the commit
    // at its end.
    InspectorIsland island([&] { return width; }, [&](double value) { width = value; }, 300, 800,
                           [&](double value) { commits.push_back(value); });
    island.resize(int(width), 300);
    island.show();
    dragHandle(island.handle(), c.offsets);
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(island.width(), int(c.width));
    // The three-move case matters most here: the width changes on the way, yet only the final 410
    // is committed.
    EXPECT_EQ(commits, std::vector<double>{c.width}) << "one commit, after the drag";
  }
}

TEST(InspectorIsland, ResizesWithoutACommitAndShowsAHostWidthUnclamped) {
  double width = 360;
  // Leaves out the commit callback, which is optional: the drag below must still write the width
  // through the setter.
  InspectorIsland island([&] { return width; }, [&](double value) { width = value; }, 300, 800);
  island.resize(360, 300);
  island.show();
  dragHandle(island.handle(), {-50});
  EXPECT_EQ(width, 410);
  width = 900;  // the host's own width, outside a drag
  // The bounds of 300 and 800 apply to drags only. A width the host sets itself is shown as it is,
  // so 900 stays 900.
  island.syncWidth();
  EXPECT_EQ(island.width(), 900);
  dragHandle(island.handle(), {});  // a press without a move is no drag
  // Had the press alone started a drag, the width would have been clamped to 800 here.
  EXPECT_EQ(width, 900);
}

TEST(InspectorIsland, TheGripShowsOnlyWhileThePointerIsOverTheHandle) {
  double width = 360;
  InspectorIsland island([&] { return width; }, [&](double value) { width = value; }, 300, 800);
  island.resize(360, 300);
  island.show();
  EXPECT_EQ(island.handle()->width(), InspectorIsland::handleWidth);
  EXPECT_EQ(island.handle()->cursor().shape(), Qt::SplitHCursor);
  // The second round proves that hiding the grip leaves it able to show again.
  for (int round = 0; round < 2; ++round) {
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(island.handle(), &enter);
    EXPECT_TRUE(island.gripVisible());
    // Read straight after the event, with no event loop run in between, so the opacity has to
    // change at once and not through a timed fade.
    EXPECT_EQ(island.gripOpacity(), 1.0);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(island.handle(), &leave);
    EXPECT_FALSE(island.gripVisible());
    EXPECT_EQ(island.gripOpacity(), 0.0);
  }
}

TEST(InspectorScaffold, DividersComeOnlyWithTheirBarsAndAShortFixedBodySitsCentred) {
  // No header, no footer and a body that does not scroll: the case in which short content is
  // centred.
  InspectorScaffold bare(nullptr, nullptr, false);
  EXPECT_EQ(bare.findChild<QWidget*>("scaffoldHeaderDivider"), nullptr);
  EXPECT_EQ(bare.findChild<QWidget*>("scaffoldFooterDivider"), nullptr);
  auto* shortBody = new QLabel(QStringLiteral("Nothing here"));
  shortBody->setFixedHeight(40);
  bare.body()->addWidget(shortBody);
  bare.resize(300, 500);
  bare.show();
  // Lets the layout place the label before its position is read.
  QApplication::processEvents();
  // Half of the label's fixed height of 40 is 20, so this is its middle line in the scaffold's
  // coordinates. It should be near half of 500, with 2 pixels allowed for rounding.
  const int centre = shortBody->mapTo(&bare, QPoint(0, 20)).y();
  EXPECT_NEAR(centre, 250, 2);

  InspectorScaffold full(new QLabel(QStringLiteral("Header")), new QLabel(QStringLiteral("Footer")),
                         true);
  EXPECT_NE(full.findChild<QWidget*>("scaffoldHeaderDivider"), nullptr);
  EXPECT_NE(full.findChild<QWidget*>("scaffoldFooterDivider"), nullptr);
  auto* topBody = new QLabel(QStringLiteral("Details"));
  full.body()->addWidget(topBody);
  full.resize(300, 500);
  full.show();
  QApplication::processEvents();
  // Measured from the body and not from the scaffold, so the header's height plays no part. The 18
  // is the body's own space above its first widget.
  EXPECT_EQ(topBody->mapTo(full.body(), QPoint(0, 0)).y(), 18)
      << "a scrolling body starts at the top";
  EXPECT_TRUE(full.findChild<QWidget*>("scaffoldScroll")->isVisible());
}

TEST(InspectorScaffold, AnExpandedEditorFillsAFixedBody) {
  InspectorScaffold scaffold(nullptr, nullptr, true);
  auto* editor = new InspectorMarkdownEditor(QStringLiteral("Body"), 60);
  scaffold.body()->addWidget(editor);
  // The scaffold learns of the expansion only through this callback. It has to be set before
  // setExpanded, or the body would go on scrolling and the editor would have no fixed height to
  // fill.
  editor->onExpandedChanged = [&](bool expanded) { scaffold.setScrollsContent(!expanded); };
  scaffold.resize(300, 600);
  scaffold.show();
  editor->setExpanded(true);
  QApplication::processEvents();
  EXPECT_FALSE(scaffold.scrollsContent());
  // With no header or footer the body has the full 600. Taking off 18 above and 18 below leaves
  // 564, and a further 10 of slack gives the limit of 554.
  EXPECT_GT(editor->height(), 600 - 2 * 18 - 10);
}

TEST(InspectorMarkdownEditor, ThePreviewShowsTheTextOrThePlaceholderAndAClickExpands) {
  InspectorMarkdownEditor editor(QStringLiteral("Body"), 80);
  std::vector<bool> expansions;
  editor.onExpandedChanged = [&](bool expanded) { expansions.push_back(expanded); };
  editor.resize(300, 300);
  editor.show();
  // These pointers are used through several expansions and collapses, so the editor has to keep
  // the same children and only show or hide them.
  auto* text = editor.findChild<QLabel*>("markdownPreviewText");
  auto* toggle = editor.findChild<QToolButton*>("markdownToggle");
  EXPECT_EQ(text->text(), QStringLiteral("Empty — click to edit."));
  EXPECT_EQ(text->palette().color(QPalette::WindowText), Theme::color(ColorRole::secondaryText));
  // Three spaces count as text: the placeholder gives way only to a string that is not empty, and
  // blank text is neither trimmed nor drawn in the placeholder's colour.
  editor.setText(QStringLiteral("   "));
  EXPECT_EQ(text->text(), QStringLiteral("   "));
  EXPECT_EQ(text->palette().color(QPalette::WindowText), Theme::color(ColorRole::primaryText));
  EXPECT_EQ(toggle->toolTip(), QStringLiteral("Expand to edit"));
  EXPECT_EQ(editor.findChild<QLabel*>("markdownTitle")->text(), QStringLiteral("Body"));

  // A click on the empty part of the preview expands it.
  auto* preview = editor.findChild<QWidget*>("markdownPreview");
  QTest::mouseClick(preview, Qt::LeftButton, {}, QPoint(preview->width() / 2, 4));
  EXPECT_TRUE(editor.expanded());
  EXPECT_EQ(toggle->toolTip(), QStringLiteral("Collapse editor"));
  auto* textEditor = editor.findChild<QPlainTextEdit*>("markdownTextEditor");
  EXPECT_TRUE(textEditor->isVisible());
  EXPECT_FALSE(preview->isVisible());
  // Mouse events of a QPlainTextEdit arrive at its viewport, so the click is sent there and not to
  // the edit itself.
  QTest::mouseClick(textEditor->viewport(), Qt::LeftButton);
  EXPECT_TRUE(editor.expanded()) << "a click inside the editor does not collapse it";
  QTest::mouseClick(toggle, Qt::LeftButton);
  EXPECT_FALSE(editor.expanded());
  EXPECT_EQ(toggle->toolTip(), QStringLiteral("Expand to edit"));

  // The badge sits over the preview; a click on it expands too.
  auto* badge = editor.findChild<QWidget*>("markdownEditBadge");
  ASSERT_NE(badge, nullptr);
  // The click is sent to the preview, so the badge's centre is first turned into the preview's
  // coordinates.
  const QPoint onBadge = badge->mapTo(preview, badge->rect().center());
  QTest::mouseClick(preview, Qt::LeftButton, {}, onBadge);
  EXPECT_TRUE(editor.expanded());
  // One report for each real change: the preview click, the toggle, the badge click. The click
  // inside the text editor adds none.
  EXPECT_EQ(expansions, (std::vector<bool>{true, false, true}));
}

TEST(InspectorMarkdownEditor, EveryKeystrokeWritesThroughAndALongTextDoesNotGrowThePreview) {
  // The second argument limits the preview's height, which the thirty lines below would far
  // exceed.
  InspectorMarkdownEditor editor(QStringLiteral("Body"), 40);
  std::vector<QString> writes;
  editor.onTextChanged = [&](const QString& text) { writes.push_back(text); };
  QString longText;
  for (int line = 0; line < 30; ++line) longText += QStringLiteral("line %1\n").arg(line);
  editor.setText(longText);
  editor.resize(300, 600);
  editor.show();
  QApplication::processEvents();
  EXPECT_LE(editor.findChild<QLabel*>("markdownPreviewText")->height(), 40);
  EXPECT_TRUE(writes.empty()) << "the host's own text is not reported back";
  editor.setExpanded(true);
  auto* textEditor = editor.findChild<QPlainTextEdit*>("markdownTextEditor");
  // Typed keys go in at the cursor, so it is moved to the end to make the result the old text
  // followed by "ab".
  textEditor->moveCursor(QTextCursor::End);
  QTest::keyClicks(textEditor, QStringLiteral("ab"));
  // Two keys give two writes. This is an ASSERT because back() on an empty vector is undefined.
  ASSERT_EQ(writes.size(), 2u);
  // Each write carries the whole text, not just the typed character.
  EXPECT_EQ(writes.back(), longText + QStringLiteral("ab"));
  EXPECT_EQ(editor.text(), longText + QStringLiteral("ab"));
}

TEST(InspectorActionButton, KindsGiveTheirLookAndRoleAndADisabledButtonCannotBePressed) {
  using Kind = InspectorActionButton::Kind;
  struct Case {
    Kind kind;
    const char* look;
    bool destructive;
  };
  const std::vector<Case> cases{{Kind::primary, "prominent", false},
                                {Kind::secondary, "bordered", false},
                                {Kind::destructive, "bordered", true}};
  for (const auto& c : cases) {
    // Both buttons raise the same counter, so the final count of 1 shows that the enabled one
    // fired and the disabled one did not.
    int presses = 0;
    InspectorActionButton enabled(QStringLiteral("Go"), std::string("trash"), c.kind, true,
                                  [&] { ++presses; });
    EXPECT_EQ(enabled.property("buttonLook").toString(), QString::fromLatin1(c.look));
    EXPECT_EQ(enabled.isDestructive(), c.destructive);
    EXPECT_EQ(enabled.property("destructive").toBool(), c.destructive);
    EXPECT_FALSE(enabled.icon().isNull());
    QTest::mouseClick(&enabled, Qt::LeftButton);
    InspectorActionButton disabled(QStringLiteral("Go"), std::nullopt, c.kind, false,
                                   [&] { ++presses; });
    QTest::mouseClick(&disabled, Qt::LeftButton);
    EXPECT_FALSE(disabled.isEnabled());
    EXPECT_TRUE(disabled.icon().isNull());
    EXPECT_EQ(presses, 1);
  }
  // A destructive label is the red, deepened where needed to read on the button.
  const InspectorActionButton destructive(QStringLiteral("Delete"), std::nullopt,
                                          Kind::destructive, true, {});
  const QColor label = destructive.palette().color(QPalette::ButtonText);
  // Only the hue is compared, within 0.02 on a scale from 0 to 1, because the lightness may have
  // been changed for contrast.
  EXPECT_NEAR(label.hslHueF(), Theme::color(ColorRole::red).hslHueF(), 0.02);
  // Measured against a ground 15% brighter than the plain button colour, so the label has to stay
  // readable on that as well.
  EXPECT_GE(Contrast::ratio(label, destructive.palette().color(QPalette::Button).lighter(115)),
            Contrast::minimum);
}

TEST(InspectorHeaders, LongTitlesShortenInTheMiddleOrAtTheEndAndNoSubtitleLeavesNoLine) {
  const QString title = QStringLiteral("A very long rule title that cannot fit in the column");
  InspectorTitleHeader titled(title, std::string("doc.text"));
  // Has neither a cache nor an address, only a symbol. This header is never shown: its elide mode,
  // subtitle and fixed icon size can be read without a layout.
  InspectorIconHeader iconed(nullptr, std::nullopt, "server.rack", title, QStringLiteral("stdio"),
                             32);
  EXPECT_EQ(titled.titleLabel()->elideMode(), Qt::ElideMiddle);
  EXPECT_EQ(iconed.titleLabel()->elideMode(), Qt::ElideRight);
  titled.resize(160, 40);
  titled.show();
  QApplication::processEvents();
  EXPECT_TRUE(titled.titleLabel()->shownText().contains(QStringLiteral("…")));
  // Only the drawn text is shortened. text() keeps the full title, so a caller reading it back
  // gets no ellipsis.
  EXPECT_EQ(titled.titleLabel()->text(), title);
  EXPECT_EQ(titled.findChild<QLabel*>("headerSubtitle"), nullptr);
  EXPECT_NE(iconed.findChild<QLabel*>("headerSubtitle"), nullptr);
  EXPECT_EQ(iconed.findChild<QWidget*>("headerIcon")->size(), QSize(32, 32));
}

}  // namespace
}  // namespace varno
