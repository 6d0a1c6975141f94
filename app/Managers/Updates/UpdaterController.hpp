#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "Managers/Support/ObservableUserDefaults.hpp"
#include "Managers/Updates/FeedFetcher.hpp"
#include "VarnoControlPlane/Dispatcher.hpp"

namespace varno {

// The version this build of the application carries ("1.0.0").
std::string_view appVersion();
// The build number this build carries: the CMake cache VARNO_BUILD_ID when set, else the short
// hash of the git commit it was configured from, else empty. Shown only; never compared, since a
// hash has no order (updates compare appVersion()).
std::string_view appBuildID();
// The update feed this build was configured with (the CMake cache VARNO_UPDATE_FEED_URL); empty
// by default.
std::string_view builtInUpdateFeedURL();

// Compares two dotted version numbers numerically, component by component, a missing component
// counting as 0 ("1.10" > "1.9", "1.0" == "1"). nullopt when either is not digits and dots.
std::optional<int> compareVersions(std::string_view left, std::string_view right);

// Why start() failed; what() is the reason shown after the start-up line.
class UpdaterStartError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The application's software-update side. A check GETs the feed ({"version": "x.y.z", "url":
// "<page>"}) on a worker thread and tells the outcome on the main thread; it never downloads or
// installs anything: an available update is only announced with its page. The feed comes from the
// key "UpdateFeedURL" when set, else from the build; without one the updater cannot start and its
// command stays disabled.
class UpdaterController {
 public:
  struct Outcome {
    enum class Kind { available, upToDate, failed };
    Kind kind = Kind::failed;
    std::string message;                 // the sentence shown to the user
    std::string detail;                  // why a check failed, a sentence of its own; else empty
    std::optional<std::string> pageURL;  // the download page of an available update
    bool userInitiated = true;
  };
  using OutcomeObserver = std::function<void(const Outcome&)>;

  static constexpr std::string_view feedURLKey = "UpdateFeedURL";
  static constexpr std::string_view automaticChecksKey = "AutomaticallyChecksForUpdates";
  static constexpr std::chrono::seconds requestTimeout{15};
  static constexpr std::string_view notStartedLine =
      "Software updater not started (expected for development and ad-hoc builds): ";

  UpdaterController(ObservableUserDefaults& defaults, Dispatcher& mainDispatcher,
                    std::shared_ptr<FeedFetcher> fetcher,
                    std::string builtInFeed = std::string(builtInUpdateFeedURL()),
                    std::string currentVersion = std::string(appVersion()));
  // Waits for a check still running; its outcome is dropped.
  ~UpdaterController();
  UpdaterController(const UpdaterController&) = delete;
  UpdaterController& operator=(const UpdaterController&) = delete;

  // Starts the updater; throws UpdaterStartError when no feed is configured. With
  // "AutomaticallyChecksForUpdates" on (the default) one quiet check follows at once: only an
  // available update is announced.
  void start();
  bool isStarted() const { return started_; }

  // True while a user-initiated check may start: started and no check running.
  bool canCheckForUpdates() const { return started_ && !checking_; }
  ObserverList::Token addCanCheckObserver(ObserverList::Observer observer) {
    return canCheckObservers_.add(std::move(observer));
  }
  void removeCanCheckObserver(ObserverList::Token token) { canCheckObservers_.remove(token); }

  void setOnOutcome(OutcomeObserver observer) { onOutcome_ = std::move(observer); }

  // Starts a user-initiated check; does nothing while it cannot check.
  void checkForUpdates();

  bool automaticallyChecksForUpdates() const;
  void setAutomaticallyChecksForUpdates(bool on);

  // The outcome of one feed response, for the current version.
  static Outcome outcomeFor(const FeedFetcher::Response& response, std::string_view current,
                            const std::string& url);

 private:
  void runCheck(bool userInitiated);
  void finishCheck(Outcome outcome);
  std::string feedURL() const;

  ObservableUserDefaults& defaults_;
  Dispatcher& dispatcher_;
  std::shared_ptr<FeedFetcher> fetcher_;
  std::string builtInFeed_;
  std::string currentVersion_;
  bool started_ = false;
  bool checking_ = false;
  ObserverList canCheckObservers_;
  OutcomeObserver onOutcome_;
  // Cleared when the controller goes away, so a late result is dropped.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::vector<std::thread> workers_;
};

}  // namespace varno
