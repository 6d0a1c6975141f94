/*
 * Base fixture that opens the application window on its main view and gives derived tests its
 * overlay and named widgets.
 */
#pragma once

#include <QApplication>
#include <memory>

#include "Views/Shell/AppWindow.hpp"
#include "Views/Shell/MainWindowView.hpp"
#include "Views/Shell/OverlayHost.hpp"
#include "WidgetTestContext.hpp"

namespace varno::testing {

// The application window past onboarding, shown and active, over the temporary home.
class MainWindowTest : public WidgetTest {
 protected:
  void SetUp() override {
    // Stored before the window is built, so that it opens on the main view.
    storage_.setBoolean("VarnoDidOnboardV1", true);
    window_ = std::make_unique<AppWindow>(context_);
    window_->show();
    QApplication::setActiveWindow(window_.get());
    main_ = window_->mainView();
    ASSERT_NE(main_, nullptr);
  }

  void TearDown() override {
    // Background work is waited for while main_ still exists; the reset destroys it with the
    // window.
    main_->refreshAll().waitForHarvest();
    window_.reset();
  }

  template <typename T>
  T* find(const char* name) const {
    return window_->findChild<T*>(QString::fromLatin1(name));
  }

  OverlayHost& overlay() const { return *window_->overlayHost(); }

  std::unique_ptr<AppWindow> window_;
  MainWindowView* main_ = nullptr;
};

}  // namespace varno::testing
