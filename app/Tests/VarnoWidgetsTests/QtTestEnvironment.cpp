// The one QApplication of the widget tests, offscreen unless a platform is named, with the
// application's style, palette and icons.

#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>
#include <memory>

#include "Views/Components/Symbols.hpp"
#include "Views/Components/Theme.hpp"

namespace {

class QtTestEnvironment final : public ::testing::Environment {
 public:
  void SetUp() override {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    application_ = std::make_unique<QApplication>(argc_, argv_);
    varno::Symbols::installIconTheme();
    varno::Theme::apply(varno::Theme::Appearance::system, varno::AccentChoice::indigo);
  }
  void TearDown() override { application_.reset(); }

 private:
  int argc_ = 1;
  char name_[20] = "VarnoWidgetsTests";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QApplication> application_;
};

[[maybe_unused]] auto* const environment =
    ::testing::AddGlobalTestEnvironment(new QtTestEnvironment);

}  // namespace
