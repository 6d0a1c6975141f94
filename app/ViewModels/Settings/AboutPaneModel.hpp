#pragma once

#include <string>
#include <string_view>

#include "Managers/Support/ObserverList.hpp"
#include "ViewModels/Shell/UpdateCommand.hpp"

namespace varno {

class UpdaterController;

// The settings window's About pane: the application's name and version, the updater's
// automatic checks and its manual check, and the way to the feedback form. The automatic-check
// switch shows the updater's setting as it was when the pane was made and writes it only when
// moved. Main thread only.
class AboutPaneModel {
 public:
  static constexpr std::string_view appName = "Varno";
  static constexpr int brandMarkSize = 52;
  static constexpr std::string_view updatesHeader = "Updates";
  static constexpr std::string_view autoCheckTitle = "Automatically check for updates";
  static constexpr std::string_view checkTitle = "Check for Updates…";
  static constexpr std::string_view feedbackHeader = "Feedback";
  static constexpr std::string_view feedbackTitle = "Send Feedback…";

  // `updater` may be null (no updater: nothing to switch or check). `version` and `build` as
  // the build carries them; an empty one shows "—".
  AboutPaneModel(UpdaterController* updater, std::string version, std::string build);
  ~AboutPaneModel();
  AboutPaneModel(const AboutPaneModel&) = delete;
  AboutPaneModel& operator=(const AboutPaneModel&) = delete;

  ObserverList::Token addObserver(ObserverList::Observer observer) {
    return observers_.add(std::move(observer));
  }
  void removeObserver(ObserverList::Token token) { observers_.remove(token); }

  // "Version <version> (<build>)".
  std::string versionLine() const;

  bool autoCheck() const { return autoCheck_; }
  bool autoCheckAvailable() const { return updater_ != nullptr; }
  // Writes the updater's setting on a change only.
  void setAutoCheck(bool on);

  // "Check for Updates…" is enabled while the updater can start a check; the tooltip says why
  // not when no feed is configured.
  UpdateCommand checkCommand() const;
  void checkForUpdates();

 private:
  UpdaterController* updater_;
  std::string version_;
  std::string build_;
  bool autoCheck_;
  ObserverList observers_;
  ObserverList::Token canCheckToken_ = 0;
};

}  // namespace varno
