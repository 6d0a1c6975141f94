#include <gtest/gtest.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QPushButton>

#include "VarnoTestSupport/TemporaryHomeTest.hpp"
#include "Views/Components/FocusPlace.hpp"

namespace varno {
namespace {

class FocusPlaceTest : public testing::TemporaryHomeTest {};

// A control that turns itself off while it works and on again afterwards: its keys wait on the
// focusable container around it, never on its neighbour, and come back to it unless the user
// moved them meanwhile.
TEST_F(FocusPlaceTest, AControlTurnedOffAndOnKeepsItsKeys) {
  struct Case {
    const char* name;
    bool focusedBefore;
    bool userMovesToNeighbour;
    const char* focusedAfter;
  };
  for (const Case c : {Case{"focused", true, false, "control"},
                       Case{"focused, then the user moved", true, true, "neighbour"},
                       Case{"not focused", false, false, "neighbour"}}) {
    SCOPED_TRACE(c.name);
    QWidget window;
    auto* container = new QWidget(&window);
    container->setObjectName("container");
    container->setFocusPolicy(Qt::StrongFocus);
    auto* row = new QHBoxLayout(container);
    auto* control = new QPushButton("Work", container);
    control->setObjectName("control");
    row->addWidget(control);
    auto* neighbour = new QPushButton("Other", container);
    neighbour->setObjectName("neighbour");
    row->addWidget(neighbour);
    window.show();
    QApplication::setActiveWindow(&window);

    (c.focusedBefore ? control : neighbour)->setFocus(Qt::TabFocusReason);
    setEnabledKeepingFocus(control, false);
    EXPECT_FALSE(control->isEnabled());
    if (c.focusedBefore) {
      EXPECT_EQ(QApplication::focusWidget(), container);
    }
    if (c.userMovesToNeighbour) neighbour->setFocus(Qt::TabFocusReason);
    setEnabledKeepingFocus(control, false);
    setEnabledKeepingFocus(control, true);
    EXPECT_TRUE(control->isEnabled());
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    EXPECT_EQ(QApplication::focusWidget()->objectName(), c.focusedAfter);
    // Turned on again later, it takes nothing from where the keys are now.
    neighbour->setFocus(Qt::TabFocusReason);
    setEnabledKeepingFocus(control, true);
    EXPECT_EQ(QApplication::focusWidget(), neighbour);
  }
}

}  // namespace
}  // namespace varno
