// The one QApplication of the widget tests, offscreen unless a platform is named, with the
// application's style, palette and icons.

#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "Views/Components/Symbols.hpp"
#include "Views/Components/Theme.hpp"
#include "Views/Shell/OffscreenScreen.hpp"

namespace {

class QtTestEnvironment final : public ::testing::Environment {
 public:
  void SetUp() override {
    // Offscreen unless a platform is named, on a screen of a desktop's size; a test that names
    // its own screen (a configuration file) keeps it.
    const char* named = std::getenv("QT_QPA_PLATFORM");
    const bool plainOffscreen = !named || std::string_view(named) == "offscreen";
    if (plainOffscreen) {
      screen_ = std::make_unique<varno::OffscreenScreen>();
      setenv("QT_QPA_PLATFORM", screen_->platform().c_str(), 1);
    }
    application_ = std::make_unique<QApplication>(argc_, argv_);
    if (screen_) screen_->removeFile();
    // The programs and test processes started from here make their own.
    if (plainOffscreen) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    varno::Symbols::installIconTheme();
    varno::Theme::apply(varno::Theme::Appearance::system, varno::AccentChoice::indigo);
  }
  void TearDown() override {
    application_.reset();
    screen_.reset();
  }

 private:
  int argc_ = 1;
  char name_[20] = "VarnoWidgetsTests";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<varno::OffscreenScreen> screen_;
  std::unique_ptr<QApplication> application_;
};

[[maybe_unused]] auto* const environment =
    ::testing::AddGlobalTestEnvironment(new QtTestEnvironment);

}  // namespace
