/*
 * Checks how a section view lists its items as rows or cards, keeps one selection, makes cells on
 * demand and answers the mouse and the keyboard. SectionViewTest supplies the row and card
 * factories and records what the view calls back with; SectionKeysTest swaps in factories that
 * count menu requests and adds helpers around the focus widget. The keyboard tests show the view,
 * make its window active and only then press keys, since press() sends to whatever holds the
 * focus. The last test covers the selection look by itself, on a plain widget.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTest>
#include <algorithm>

#include "Views/Components/Sections/CardSelection.hpp"
#include "Views/Components/Sections/SelectableSectionView.hpp"
#include "Views/Shell/FocusRing.hpp"

namespace varno {
namespace {

// numbered(3) gives item0, item1 and item2. A shorter and a longer list share their first ids,
// which matters because the view keeps cells by id.
std::vector<std::string> numbered(int count) {
  std::vector<std::string> ids;
  for (int index = 0; index < count; ++index) ids.push_back("item" + std::to_string(index));
  return ids;
}

// A section view 400 × 300 whose rows are 40 tall (56 with their padding) and whose cards record
// how they were built and select on a click.
class SectionViewTest : public ::testing::Test {
 protected:
  // Sets the factories and callbacks before any test gives items, so the first cells are already
  // built and reported through them.
  SectionViewTest() {
    view_.setRowFactory([](const std::string& id) {
      auto* row = new QLabel(QString::fromStdString(id));
      row->setFixedHeight(40);
      return row;
    });
    view_.setCardFactory(
        [this](const std::string& id, bool selected, std::function<void()> select) {
          // Notes the selected flag as it was when the card was built, so a test can tell whether
          // a selection made in list mode reached the grid.
          cardsBuilt_.push_back({id, selected});
          auto* card = new Card(std::move(select));
          card->setFixedHeight(100);
          // A card draws its own selection here. For rows the tests look for the look on the
          // "sectionRow" child instead.
          applyCardSelection(card, selected, 12);
          return card;
        });
    view_.onSelectionChanged = [this](const std::optional<std::string>& id) {
      writes_.push_back(id);
    };
    view_.onItemAppear = [this](const std::string& id) { appeared_.push_back(id); };
    view_.resize(400, 300);
  }

  // Stands in for a card that handles its own clicks: it holds the select function it was built
  // with and calls it on a press.
  class Card final : public QWidget {
   public:
    explicit Card(std::function<void()> select) : select_(std::move(select)) {}

   protected:
    // Does not call the base handler, which would ignore the event and pass it on to the parents.
    // The press ends here, so it cannot also count as a click on the surface, which clears.
    void mousePressEvent(QMouseEvent*) override { select_(); }

   private:
    std::function<void()> select_;
  };

  void click(QWidget* widget, QPoint at = {}) {
    // A null point means the centre. QPoint(0, 0) is null too, so a click on the very corner
    // cannot be asked for.
    QTest::mouseClick(widget, Qt::LeftButton, {}, at.isNull() ? widget->rect().center() : at);
  }

  SelectableSectionView view_;
  std::vector<std::pair<std::string, bool>> cardsBuilt_;
  // One entry for each reported change, with nullopt for a cleared selection.
  std::vector<std::optional<std::string>> writes_;
  std::vector<std::string> appeared_;
};

TEST_F(SectionViewTest, NoItemsShowTheEmptyStateWithItsDescriptionOnlyWhenGiven) {
  view_.setEmptyState(QStringLiteral("No Servers"), "server.rack", QStringLiteral("Add one."));
  view_.setItems({});
  view_.show();
  auto* empty = view_.findChild<QWidget*>("sectionEmptyState");
  EXPECT_TRUE(empty->isVisible());
  EXPECT_EQ(view_.findChild<QLabel*>("sectionEmptyTitle")->text(), QStringLiteral("No Servers"));
  auto* description = view_.findChild<QLabel*>("sectionEmptyDescription");
  EXPECT_TRUE(description->isVisible());
  EXPECT_EQ(description->text(), QStringLiteral("Add one."));
  // Leaving out the description has to hide the label from the earlier call, not leave its old
  // text standing.
  view_.setEmptyState(QStringLiteral("No Servers"), "server.rack");
  EXPECT_FALSE(description->isVisible());
  // Gives the view something to clear while there are no items, so the click below has a visible
  // effect.
  view_.setSelection(std::string("gone"));
  click(view_.surface(), QPoint(5, 5));
  EXPECT_EQ(view_.selection(), std::nullopt) << "a click on the surface still clears";
  view_.setItems(numbered(2));
  EXPECT_FALSE(empty->isVisible());
}

TEST_F(SectionViewTest, RowClicksSelectKeepTheSelectedRowAndTheEmptySurfaceClears) {
  // Three rows of 56 with gaps of 6 start at 12, 74 and 136. The last ends at 192, so a click at
  // 280 falls on the bare surface.
  view_.setItems(numbered(3));
  view_.show();
  QWidget* second = view_.cell("item1");
  ASSERT_NE(second, nullptr);
  click(second);
  EXPECT_EQ(view_.selection(), std::string("item1"));
  EXPECT_TRUE(cardSelectionShown(second->findChild<QWidget*>("sectionRow")));
  click(second);
  EXPECT_EQ(view_.selection(), std::string("item1")) << "a click never deselects the clicked item";
  click(view_.surface(), QPoint(200, 280));  // below the last row
  EXPECT_EQ(view_.selection(), std::nullopt);
  EXPECT_FALSE(cardSelectionShown(second->findChild<QWidget*>("sectionRow")));
  // The second click on the selected row reports nothing, so two entries remain: the selection and
  // the clearing.
  EXPECT_EQ(writes_, (std::vector<std::optional<std::string>>{std::string("item1"), std::nullopt}));
}

TEST_F(SectionViewTest, TheSelectionSurvivesAModeSwitchAndCardsSelectThemselves) {
  view_.setItems(numbered(4));
  // Makes two columns: 400 less 40 of padding and a gap of 14 leaves 173 for each card, above the
  // minimum of 150, while three would need 478 of the 360 there is.
  view_.setGridBounds(150, 200);
  view_.show();
  click(view_.cell("item2"));
  QWidget* cell = view_.cell("item2");
  view_.setViewMode(ViewMode::grid);
  EXPECT_EQ(view_.cell("item2"), cell) << "cells are kept by id";
  EXPECT_EQ(view_.selection(), std::string("item2"));
  // The card was built as selected, so the selection made on the row was handed to the card
  // factory.
  EXPECT_NE(std::find(cardsBuilt_.begin(), cardsBuilt_.end(),
                      std::pair<std::string, bool>{"item2", true}),
            cardsBuilt_.end());
  QWidget* firstCard = nullptr;
  // The cell keeps its row beside the card, so the card is found as the visible direct child that
  // is not named "sectionRow".
  for (auto* child : view_.cell("item0")->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (child->isVisible() && child->objectName() != "sectionRow") firstCard = child;
  }
  ASSERT_NE(firstCard, nullptr);
  click(firstCard);
  EXPECT_EQ(view_.selection(), std::string("item0"));
  // A click in the gap between two cards clears.
  const QRect first = view_.cell("item0")->geometry();
  // The gap is 14 wide, so 7 past the card's right edge is about its middle.
  click(view_.surface(), QPoint(first.right() + 7, first.center().y()));
  EXPECT_EQ(view_.selection(), std::nullopt);
  view_.setViewMode(ViewMode::list);
  // The row was drawn as selected before the switch. Clearing in grid mode has to reach it too, or
  // the old look would come back with the list.
  EXPECT_FALSE(cardSelectionShown(view_.cell("item2")->findChild<QWidget*>("sectionRow")));
}

TEST_F(SectionViewTest, AMinimumWiderThanTheSurfaceLessItsPaddingGivesOneColumn) {
  view_.setItems(numbered(4));
  view_.setViewMode(ViewMode::grid);
  view_.show();
  // The viewport is measured, not the 400 of the view, since a frame or scroll bar can take some
  // of the width.
  const int width = view_.viewport()->width();
  // Columns share the width less 40 of padding, with 14 between them. At a width of 400, a minimum
  // of 361 is more than the 360 available and still gives one column, never none. A minimum of 173
  // fits twice exactly: 173 + 14 + 173 = 360.
  view_.setGridBounds(width - 40 + 1, 600);
  EXPECT_EQ(view_.columnCount(), 1);
  view_.setGridBounds((width - 40 - 14) / 2.0, 600);
  EXPECT_EQ(view_.columnCount(), 2);
}

TEST_F(SectionViewTest, CellsAreMadeAndReportedOnlyAsTheyComeIntoView) {
  // Rows follow each other every 62, which is 56 and a gap of 6. A sixth would start at 12 + 5 ×
  // 62 = 322, beyond the 300 in view.
  view_.setItems(numbered(100));
  view_.show();
  // 300 tall: rows at 12, 74, 136, 198, 260 are in view.
  EXPECT_EQ(appeared_, (std::vector<std::string>{"item0", "item1", "item2", "item3", "item4"}));
  EXPECT_EQ(view_.cell("item50"), nullptr);
  EXPECT_EQ(view_.cell("item99"), nullptr);
  appeared_.clear();
  // Jumps to the end in one step, so the rows between are never in view and must not be made on
  // the way.
  view_.verticalScrollBar()->setValue(view_.verticalScrollBar()->maximum());
  ASSERT_FALSE(appeared_.empty());
  EXPECT_EQ(appeared_.back(), "item99");
  EXPECT_EQ(view_.cell("item50"), nullptr) << "nothing between the two places was made";
}

// The section's keyboard road over rows and cards that count the menu requests they get.
class SectionKeysTest : public SectionViewTest {
 protected:
  // Counts the menu requests that reach a row or card. The counter belongs to the fixture, so all
  // the items add to the same number.
  class MenuCounter final : public QLabel {
   public:
    MenuCounter(const std::string& id, int* menus)
        : QLabel(QString::fromStdString(id)), menus_(menus) {}

   protected:
    void contextMenuEvent(QContextMenuEvent* event) override {
      ++*menus_;
      // An accepted request stops here and does not travel on to the parent widgets.
      event->accept();
    }

   private:
    int* menus_;
  };

  // Runs after the base constructor and replaces both of its factories. These cards leave the
  // select function unused, and cardsBuilt_ stays empty, while writes_ and appeared_ are still
  // filled by the base's callbacks.
  SectionKeysTest() {
    view_.setRowFactory([this](const std::string& id) {
      auto* row = new MenuCounter(id, &menus_);
      row->setFixedHeight(40);
      return row;
    });
    view_.setCardFactory([this](const std::string& id, bool, std::function<void()>) {
      auto* card = new MenuCounter(id, &menus_);
      card->setFixedHeight(100);
      return card;
    });
  }

  // Null while nothing in the application has the focus, so a test makes the window active and
  // focuses a cell before it calls press().
  QWidget* focused() const { return QApplication::focusWidget(); }
  void press(int key, Qt::KeyboardModifiers modifiers = {}) {
    QTest::keyClick(focused(), Qt::Key(key), modifiers);
  }
  // The cell of the item that has the keys, the ring on it, and the selection.
  void expectOn(const std::string& id, std::optional<std::string> selected, int line) {
    // Failures inside a helper are reported at the helper's own lines. The caller passes its line
    // so that the message also names the step that failed.
    SCOPED_TRACE(line);
    ASSERT_NE(view_.cell(id), nullptr);
    EXPECT_EQ(focused(), view_.cell(id));
    EXPECT_TRUE(view_.focusRing()->isVisible());
    EXPECT_EQ(view_.focusRing()->target(), view_.cell(id));
    EXPECT_EQ(view_.selection(), selected);
    // The part of the surface in view, in the same coordinates as the cells: it starts at the
    // scroll value and is as large as the viewport. The whole cell has to lie inside it, not just
    // an edge.
    const QRect shown(QPoint(0, view_.verticalScrollBar()->value()), view_.viewport()->size());
    EXPECT_TRUE(shown.contains(view_.cell(id)->geometry())) << "the item is scrolled into view";
  }

  int menus_ = 0;
};

TEST_F(SectionKeysTest, ArrowsHomeAndEndMoveTheSelectionThroughTheListAndTheGrid) {
  view_.setItems(numbered(20));
  view_.setGridBounds(150, 200);  // two columns in grid mode
  view_.show();
  QApplication::setActiveWindow(&view_);
  view_.cell("item0")->setFocus(Qt::TabFocusReason);
  press(Qt::Key_Down);
  expectOn("item1", "item1", __LINE__);
  press(Qt::Key_Down);
  // Goes to item2 and back, so both directions are tried away from the ends of the list.
  press(Qt::Key_Up);
  expectOn("item1", "item1", __LINE__);
  press(Qt::Key_Right);  // not a move in a list
  expectOn("item1", "item1", __LINE__);
  press(Qt::Key_End);
  expectOn("item19", "item19", __LINE__);
  EXPECT_GT(view_.verticalScrollBar()->value(), 0);
  // At the last item the move stops. It does not wrap round to the first.
  press(Qt::Key_Down);
  expectOn("item19", "item19", __LINE__);
  press(Qt::Key_Home);
  expectOn("item0", "item0", __LINE__);
  EXPECT_EQ(view_.verticalScrollBar()->value(), 0);
  // The five are item1, item2, item1, item19 and item0. Focusing item0 at the start, Right in the
  // list and Down on the last item write nothing.
  EXPECT_EQ(writes_.size(), 5u) << "each move selects as a click does, once";

  view_.setViewMode(ViewMode::grid);
  ASSERT_EQ(view_.columnCount(), 2);
  view_.cell("item0")->setFocus(Qt::TabFocusReason);
  press(Qt::Key_Right);
  expectOn("item1", "item1", __LINE__);
  // With two columns, Down adds 2 to the index and Up takes 2 away, while Left and Right move by
  // 1: 0, 1, 3, 2, 0.
  press(Qt::Key_Down);
  expectOn("item3", "item3", __LINE__);
  press(Qt::Key_Left);
  expectOn("item2", "item2", __LINE__);
  press(Qt::Key_Up);
  expectOn("item0", "item0", __LINE__);
  press(Qt::Key_End);
  expectOn("item19", "item19", __LINE__);
}

TEST_F(SectionKeysTest, SpaceAndReturnSelectAndTheMenuKeysOpenTheItemsMenuOnce) {
  view_.setItems(numbered(3));
  view_.show();
  QApplication::setActiveWindow(&view_);
  view_.cell("item1")->setFocus(Qt::TabFocusReason);
  press(Qt::Key_Space);
  EXPECT_EQ(view_.selection(), std::string("item1"));
  view_.cell("item2")->setFocus(Qt::TabFocusReason);
  press(Qt::Key_Return);
  EXPECT_EQ(view_.selection(), std::string("item2"));

  // The key goes to the focused cell but the counter sits in the row inside it, so the count shows
  // that the cell hands the request to its content.
  press(Qt::Key_Menu);
  EXPECT_EQ(menus_, 1);
  // The platform follows the Menu key with a menu request to the focus: the menu is open already.
  QContextMenuEvent echo(QContextMenuEvent::Keyboard, QPoint(5, 5),
                         focused()->mapToGlobal(QPoint(5, 5)));
  // QTest sends only the key itself, so the request that follows it on a real platform is made by
  // hand. Without the check for it one key press would open two menus.
  QApplication::sendEvent(focused(), &echo);
  EXPECT_EQ(menus_, 1);
  press(Qt::Key_F10, Qt::ShiftModifier);
  // Swallowing the echo must not swallow the next real request.
  EXPECT_EQ(menus_, 2);
  press(Qt::Key_F10);  // F10 alone is not the menu
  EXPECT_EQ(menus_, 2);
  view_.setViewMode(ViewMode::grid);
  view_.cell("item0")->setFocus(Qt::TabFocusReason);
  press(Qt::Key_Menu);
  EXPECT_EQ(menus_, 3) << "a card's menu too";
  EXPECT_EQ(view_.selection(), std::string("item2")) << "the menu does not select";
}

TEST_F(SectionKeysTest, TheSectionIsOneTabStopAndAClickTakesTheKeysWithoutTheRing) {
  view_.setItems(numbered(4));
  view_.show();
  // Collects the items that Tab can stop at. Items without a cell are passed over, because cell()
  // gives null for them.
  const auto stops = [this] {
    std::vector<std::string> ids;
    for (const auto& id : view_.items()) {
      if (view_.cell(id) && (view_.cell(id)->focusPolicy() & Qt::TabFocus)) ids.push_back(id);
    }
    return ids;
  };
  EXPECT_EQ(stops(), std::vector<std::string>{"item0"}) << "with nothing selected, the first";
  view_.setSelection(std::string("item2"));
  EXPECT_EQ(stops(), std::vector<std::string>{"item2"}) << "else the selected item";
  // The content of a cell must not take the focus itself, or each item would add a further stop.
  EXPECT_EQ(view_.cell("item1")->findChild<QLabel*>()->focusPolicy(), Qt::NoFocus);

  QApplication::setActiveWindow(&view_);
  EXPECT_EQ(focused(), view_.cell("item2")) << "the window's first stop";
  click(view_.cell("item1"));
  EXPECT_EQ(focused(), view_.cell("item1"));
  EXPECT_EQ(view_.selection(), std::string("item1"));
  EXPECT_FALSE(view_.focusRing()->isVisible()) << "a click shows no focus ring";
  EXPECT_EQ(stops(), std::vector<std::string>{"item1"});
  // The click hid the ring. The first key after it has to bring the ring back, which expectOn
  // checks.
  press(Qt::Key_Down);
  expectOn("item2", "item2", __LINE__);
}

TEST_F(SectionKeysTest, AnItemTheCallerDeclinesTakesTheKeysAndOnlySpaceSelectsIt) {
  // Answers false for item1 alone: arrows may go to it, but reaching it must not select it.
  view_.selectsWhenReached = [](const std::string& id) { return id != "item1"; };
  view_.setItems(numbered(3));
  view_.show();
  QApplication::setActiveWindow(&view_);
  view_.cell("item0")->setFocus(Qt::TabFocusReason);
  press(Qt::Key_Down);
  EXPECT_EQ(focused(), view_.cell("item1"));
  EXPECT_EQ(view_.selection(), std::nullopt);
  press(Qt::Key_Space);
  EXPECT_EQ(view_.selection(), std::string("item1"));
  // Being declined affects only that item: the next one is again selected on arrival.
  press(Qt::Key_Down);
  expectOn("item2", "item2", __LINE__);
}

TEST_F(SectionKeysTest, TheKeysStayInTheSectionWhenTheirCellIsReplaced) {
  view_.setItems(numbered(3));
  view_.show();
  QApplication::setActiveWindow(&view_);
  view_.cell("item1")->setFocus(Qt::TabFocusReason);
  // The item goes and comes back with a new cell, as a rule switched on does.
  view_.setItems({"item0", "item2"});
  // Putting the id back gives item1 a new cell, to which the keys have to return. The check waits
  // until pending events have run.
  view_.setItems(numbered(3));
  QCoreApplication::processEvents();
  // No selection is expected: getting the focus back is not a move and must not select.
  expectOn("item1", std::nullopt, __LINE__);
}

TEST(CardSelection, SelectedDrawsTheTintAndEitherWayClipsAndTakesClicksOnTheRoundedShape) {
  QWidget card;
  card.resize(120, 80);
  card.show();
  applyCardSelection(&card, false, 12);
  EXPECT_FALSE(cardSelectionShown(&card));
  EXPECT_TRUE(card.mask().contains(QPoint(60, 40)));
  // With a radius of 12 the corner's arc is centred on (12, 12). The point (0, 0) is about 17 away
  // from there, so it is cut off.
  EXPECT_FALSE(card.mask().contains(QPoint(0, 0))) << "the corner lies outside the shape";
  applyCardSelection(&card, true, 12);
  EXPECT_TRUE(cardSelectionShown(&card));
  auto* overlay = card.findChild<QWidget*>("cardSelectionOverlay");
  ASSERT_NE(overlay, nullptr);
  // The overlay covers the whole card, so without this it would take the clicks meant for the
  // card.
  EXPECT_TRUE(overlay->testAttribute(Qt::WA_TransparentForMouseEvents));
  EXPECT_EQ(overlay->geometry(), card.rect());
  // Resized without applying the selection again. The point (190, 50) lies outside the old 120 ×
  // 80, so it is in the mask only if that was made anew.
  card.resize(200, 100);
  EXPECT_EQ(overlay->geometry(), card.rect()) << "the look follows the card's size";
  EXPECT_TRUE(card.mask().contains(QPoint(190, 50)));
  // Applying the look twice reuses the one overlay and does not stack a second tint.
  EXPECT_EQ(card.findChildren<QWidget*>("cardSelectionOverlay").size(), 1);
}

}  // namespace
}  // namespace varno
