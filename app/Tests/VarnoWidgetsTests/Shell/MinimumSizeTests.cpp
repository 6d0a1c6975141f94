#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>

#include "MainWindowTest.hpp"
#include "VarnoTestSupport/TestText.hpp"
#include "Views/Components/SegmentedControl.hpp"
#include "Views/Shell/Island/CommandIsland.hpp"
#include "Views/Shell/Island/SavingsReadoutView.hpp"
#include "Views/Shell/ToolbarView.hpp"

namespace varno {
namespace {

// Every visible widget below `root` that reaches outside its parent, or that its layout squeezed
// below the width its own content needs.
std::vector<std::string> clippedIn(QWidget* root) {
  std::vector<std::string> found;
  for (QWidget* child : root->findChildren<QWidget*>()) {
    if (child->isWindow() || !child->isVisibleTo(root)) continue;
    const QString name = child->objectName().isEmpty()
                             ? QString::fromLatin1(child->metaObject()->className())
                             : child->objectName();
    if (!child->parentWidget()->rect().contains(child->geometry())) {
      found.push_back(name.toStdString() + " outside its parent");
    } else if (child->width() < child->minimumSizeHint().width()) {
      found.push_back(name.toStdString() + " squeezed");
    }
  }
  return found;
}

class MinimumSizeTest : public testing::MainWindowTest {
 protected:
  void settle() {
    for (int round = 0; round < 3; ++round) QApplication::processEvents();
  }
};

TEST_F(MinimumSizeTest, EverySectionFitsAtTheMinimumSize) {
  // The fullest Servers row: the namespace menu showing a chosen namespace, "Add", the readout.
  testing::writeText(home_ / ".agent/router_config.json",
                     R"({"mcpServers": {"fetch": {"command": "fetch"}},
                         "namespaces": {"production": {"servers": ["fetch"]}}})");
  servers_.loadServers();
  storage_.setString("SelectedNamespace", "production");
  dispatcher_.runPending();
  window_->resize(window_->minimumSize());
  settle();
  ASSERT_EQ(window_->size(), QSize(900, 560));
  for (const auto section : allAppSections) {
    main_->appModel().setCurrentSection(section);
    settle();
    const std::string name(title(section));
    auto* island = main_->commandIsland();
    EXPECT_EQ(clippedIn(island), std::vector<std::string>{}) << name;
    EXPECT_EQ(clippedIn(main_->toolbar()), std::vector<std::string>{}) << name;
    // The island lies inside the detail column, clear of the inspector.
    const QRect placed(island->mapTo(main_, QPoint(0, 0)), island->size());
    EXPECT_TRUE(main_->rect().contains(placed)) << name;
    if (main_->inspectorSlot()->isVisible()) {
      EXPECT_LE(placed.right(), main_->inspectorSlot()->mapTo(main_, QPoint(0, 0)).x()) << name;
    }
  }
  // Beside the inspector the switch takes a row of its own (and the readout may drop its word).
  main_->appModel().setCurrentSection(AppSection::servers);
  settle();
  ASSERT_NE(main_->commandIsland()->findChild<QWidget*>("namespaceMenu"), nullptr);
  EXPECT_TRUE(main_->commandIsland()->wrapped());
  EXPECT_TRUE(main_->commandIsland()->viewModeToggle()->isVisible());
  const auto findReadout = [this] {
    return dynamic_cast<SavingsReadoutView*>(
        main_->commandIsland()->findChild<QWidget*>("savingsReadout"));
  };
  auto* readout = findReadout();
  ASSERT_NE(readout, nullptr);
  EXPECT_FALSE(readout->toolTip().isEmpty());

  // With room, everything is back on one row, word included.
  window_->resize(AppWindow::initialWidth, AppWindow::initialHeight);
  settle();
  EXPECT_FALSE(main_->commandIsland()->wrapped());
  readout = findReadout();
  EXPECT_FALSE(readout->compact());
  EXPECT_EQ(clippedIn(main_->commandIsland()), std::vector<std::string>{});
}

}  // namespace
}  // namespace varno
