#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <string>

#include "Shell/InOwnProcess.hpp"
#include "ViewModels/Onboarding/OnboardingWindowFrames.hpp"
#include "Views/Onboarding/OnboardingFlow.hpp"
#include "Views/Shell/AppWindow.hpp"
#include "Views/Shell/OffscreenScreen.hpp"
#include "WidgetTestContext.hpp"

namespace varno {
namespace {

class WindowFitsTheScreenTest : public testing::WidgetTest {
 protected:
  // The window on screen, and what of it may lie outside the screen's available area.
  static void expectFits(const QWidget& window, const char* when) {
    SCOPED_TRACE(when);
    const QRect area = window.screen()->availableGeometry();
    const QRect frame = window.frameGeometry();
    EXPECT_TRUE(window.isVisible());
    // The title bar on screen, and nothing past the area's other edges.
    EXPECT_TRUE(area.contains(frame))
        << "area " << area.width() << "x" << area.height() << ", frame at " << frame.x() << ","
        << frame.y() << " " << frame.width() << "x" << frame.height();
  }
};

// On a small screen the window opens inside its available area, with its title bar on screen:
// at a start after onboarding, and when onboarding hands over to the main window. The main
// window is never below its minimum, and no larger than it was designed.
TEST_F(WindowFitsTheScreenTest, TheFirstWindowFitsTheAvailableArea) {
  for (const QSize available : {QSize(1024, 640), QSize(1366, 768)}) {
    SCOPED_TRACE(std::to_string(available.width()) + " x " + std::to_string(available.height()));
    OffscreenScreen screen(available.width(), available.height());
    testing::ScopedEnv platform("QT_QPA_PLATFORM", screen.platform());
    testing::inOwnProcess([&] {
      // This process started on the screen file named above; the one it made itself on the
      // way here is not read, and its end (_exit) would leave it behind.
      screen.removeFile();
      ASSERT_EQ(QGuiApplication::primaryScreen()->availableGeometry().size(), available);
      const auto expectMainSize = [&](const QWidget& window) {
        EXPECT_GE(window.width(), int(OnboardingWindowFrames::appMinimumWidth));
        EXPECT_GE(window.height(), int(OnboardingWindowFrames::appMinimumHeight));
        EXPECT_LE(window.width(), AppWindow::initialWidth);
        EXPECT_LE(window.height(), AppWindow::initialHeight);
        // The room the screen leaves is used: as wide as the design, or the area less a frame.
        EXPECT_EQ(window.width(), std::min(AppWindow::initialWidth, available.width() - 16));
        EXPECT_EQ(window.height(), std::min(AppWindow::initialHeight, available.height() - 48));
      };
      {
        // A start after onboarding.
        storage_.setBoolean("VarnoDidOnboardV1", true);
        AppWindow window(context_);
        window.show();
        QApplication::processEvents();
        ASSERT_NE(window.mainView(), nullptr);
        expectMainSize(window);
        expectFits(window, "at a start after onboarding");
      }
      {
        // The first start: the onboarding flow, then the main window in the same window.
        storage_.setBoolean("VarnoDidOnboardV1", false);
        AppWindow window(context_);
        window.show();
        QApplication::processEvents();
        ASSERT_NE(window.onboardingFlow(), nullptr);
        expectFits(window, "onboarding");
        window.onboardingFlow()->openVarno();
        QApplication::processEvents();
        ASSERT_NE(window.mainView(), nullptr);
        EXPECT_GE(window.width(), int(OnboardingWindowFrames::appMinimumWidth));
        EXPECT_GE(window.height(), int(OnboardingWindowFrames::appMinimumHeight));
        EXPECT_LE(window.width(), AppWindow::initialWidth);
        EXPECT_LE(window.height(), AppWindow::initialHeight);
        expectFits(window, "after onboarding");
      }
    });
  }
}

}  // namespace
}  // namespace varno
