#include <gtest/gtest.h>

#include <QApplication>
#include <QGraphicsEffect>
#include <QVariantAnimation>

#include "MainWindowTest.hpp"
#include "Views/Components/Motion.hpp"
#include "Views/Shell/Island/CommandIsland.hpp"

namespace varno {
namespace {

// With motion on (as in the running application), a change of section slides the inspector and
// fades the new screen in; each animation is driven here to its end by hand, never waited for.
class MotionTest : public testing::MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    Motion::setEnabled(true);
  }
  void TearDown() override {
    Motion::setEnabled(false);
    MainWindowTest::TearDown();
  }

  // The one running now (a finished one waits for the event loop to go).
  static QVariantAnimation* running(QWidget* owner) {
    for (auto* animation :
         owner->findChildren<QVariantAnimation*>("motion", Qt::FindDirectChildrenOnly)) {
      if (animation->state() == QAbstractAnimation::Running) return animation;
    }
    return nullptr;
  }
};

TEST_F(MotionTest, TheInspectorSlidesOutAndInAndTheNewScreenFadesIn) {
  auto* inspector = main_->inspectorSlot();
  const int full = inspector->width();
  ASSERT_GT(full, 0);

  main_->appModel().setCurrentSection(AppSection::activity);
  auto* slide = running(inspector);
  ASSERT_NE(slide, nullptr);
  EXPECT_TRUE(inspector->isVisible()) << "still sliding out";
  slide->setCurrentTime(slide->duration() / 2);
  EXPECT_GT(inspector->width(), 0);
  EXPECT_LT(inspector->width(), full);
  slide->setCurrentTime(slide->duration());
  EXPECT_FALSE(inspector->isVisible());
  // The island now reaches the trailing edge.
  EXPECT_EQ(main_->islandSlot()->width(), main_->islandSlot()->parentWidget()->width());

  auto* screen = main_->sectionView(AppSection::activity);
  auto* fade = running(screen);
  ASSERT_NE(fade, nullptr);
  ASSERT_NE(screen->graphicsEffect(), nullptr);
  fade->setCurrentTime(fade->duration());
  QApplication::processEvents();
  EXPECT_EQ(screen->graphicsEffect(), nullptr) << "the fade leaves no effect behind";

  main_->appModel().setCurrentSection(AppSection::skills);
  slide = running(inspector);
  ASSERT_NE(slide, nullptr);
  EXPECT_TRUE(inspector->isVisible());
  slide->setCurrentTime(slide->duration());
  EXPECT_EQ(inspector->width(), full);
}

TEST(Motion, OffRunsOnlyTheEndAtOnce) {
  std::vector<double> steps;
  bool done = false;
  QObject owner;
  EXPECT_EQ(Motion::animate(
                &owner, 0, 1, 400, Motion::spring(), [&](double value) { steps.push_back(value); },
                [&] { done = true; }),
            nullptr);
  EXPECT_EQ(steps, std::vector<double>{1});
  EXPECT_TRUE(done);
}

}  // namespace
}  // namespace varno
