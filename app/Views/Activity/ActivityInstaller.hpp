#pragma once

#include "ViewModels/Activity/ActivityModel.hpp"
#include "Views/Shell/SectionInstaller.hpp"

namespace varno {

class MainWindowView;

// The Activity section: the router's call log of the window's agent home.
class ActivityInstaller final : public SectionInstaller {
 public:
  explicit ActivityInstaller(MainWindowView& window);

 private:
  ActivityModel activity_;
};

}  // namespace varno
