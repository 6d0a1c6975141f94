/*
 * Runs update checks and judges their answers. runCheck() marks a check as running and starts a
 * worker, which fetches the feed and turns the response or exception into an Outcome; the
 * dispatcher then carries that to finishCheck(), which clears the mark and tells the observer. The
 * worker touches no changing member: checking_ and the value behind alive_ are used only outside
 * it. start() has to succeed before checkForUpdates() does anything.
 */
#include "Managers/Updates/UpdaterController.hpp"

#include <charconv>
#include <exception>
#include <nlohmann/json.hpp>

#include "QuorlMCP/Http/NetworkFailureText.hpp"

namespace varno {
namespace {

constexpr std::string_view kMalformed = "The update feed is malformed.";

// Splits "1.10" into {1, 10}. An empty component ("1..2", "1."), a sign, a letter or a number too
// large for unsigned long gives nullopt for the whole text.
std::optional<std::vector<unsigned long>> versionParts(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::vector<unsigned long> parts;
  std::size_t start = 0;
  while (true) {
    const auto dot = text.find('.', start);
    const auto part = text.substr(start, dot == std::string_view::npos ? dot : dot - start);
    unsigned long value = 0;
    const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
    // from_chars stops at the first non-digit without reporting an error, so "1b" is caught only
    // by checking that the whole component was consumed.
    if (part.empty() || error != std::errc() || end != part.data() + part.size()) {
      return std::nullopt;
    }
    parts.push_back(value);
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

UpdaterController::Outcome failure(std::string_view reason) {
  return {UpdaterController::Outcome::Kind::failed, "Couldn't check for updates.",
          std::string(reason), std::nullopt, true};
}

}  // namespace

std::string_view appVersion() { return VARNO_APP_VERSION; }
std::string_view builtInUpdateFeedURL() { return VARNO_UPDATE_FEED_URL; }

std::optional<int> compareVersions(std::string_view left, std::string_view right) {
  const auto a = versionParts(left);
  const auto b = versionParts(right);
  if (!a || !b) return std::nullopt;
  // Runs to the longer length with missing components as 0: "1.0" against "1" compares 0 with 0
  // and gives 0, while "1.10" against "1.9" is decided by 10 > 9 and gives 1.
  for (std::size_t i = 0; i < std::max(a->size(), b->size()); ++i) {
    const auto x = i < a->size() ? (*a)[i] : 0;
    const auto y = i < b->size() ? (*b)[i] : 0;
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

UpdaterController::UpdaterController(ObservableUserDefaults& defaults, Dispatcher& mainDispatcher,
                                     std::shared_ptr<FeedFetcher> fetcher, std::string builtInFeed,
                                     std::string currentVersion)
    : defaults_(defaults),
      dispatcher_(mainDispatcher),
      fetcher_(std::move(fetcher)),
      builtInFeed_(std::move(builtInFeed)),
      currentVersion_(std::move(currentVersion)) {}

// Clearing the flag before joining makes callbacks already queued, or posted during the join, do
// nothing when they run later. The join is needed because a worker reaches dispatcher_ through
// this; it can last as long as the fetch.
UpdaterController::~UpdaterController() {
  *alive_ = false;
  for (auto& worker : workers_) worker.join();
}

std::string UpdaterController::feedURL() const {
  // An empty stored value counts as unset and falls back to the built-in feed.
  if (auto stored = defaults_.string(feedURLKey); stored && !stored->empty()) return *stored;
  return builtInFeed_;
}

void UpdaterController::start() {
  if (started_) return;
  // Checked before started_ is set, so a failed start() can be tried again after a feed is
  // configured.
  if (feedURL().empty()) throw UpdaterStartError("no update feed is configured");
  started_ = true;
  canCheckObservers_.notify();
  if (automaticallyChecksForUpdates()) runCheck(false);
}

bool UpdaterController::automaticallyChecksForUpdates() const {
  return defaults_.boolean(automaticChecksKey).value_or(true);
}

void UpdaterController::setAutomaticallyChecksForUpdates(bool on) {
  defaults_.setBoolean(automaticChecksKey, on);
}

void UpdaterController::checkForUpdates() {
  if (!canCheckForUpdates()) return;
  runCheck(true);
}

void UpdaterController::runCheck(bool userInitiated) {
  checking_ = true;
  canCheckObservers_.notify();
  // The URL, fetcher and version are copied on the calling thread, so the worker does not read
  // them from the members. It holds its own share of alive_, which therefore outlives the
  // controller for callbacks that run late.
  workers_.emplace_back([this, url = feedURL(), fetcher = fetcher_, current = currentVersion_,
                         alive = alive_, userInitiated] {
    Outcome outcome;
    try {
      // An exception leaving a thread function would terminate the program, so a failed fetch
      // becomes a failed outcome here.
      outcome = outcomeFor(fetcher->get(url, requestTimeout), current, url);
    } catch (const std::exception& error) {
      outcome = failure(error.what());
    }
    // outcomeFor() and failure() always set true, so the real origin of the check is written over
    // it.
    outcome.userInitiated = userInitiated;
    dispatcher_.post([this, alive, outcome = std::move(outcome)]() mutable {
      // The flag is a plain bool, so it is read inside the posted callback and not on the worker.
      if (*alive) finishCheck(std::move(outcome));
    });
  });
}

void UpdaterController::finishCheck(Outcome outcome) {
  checking_ = false;
  canCheckObservers_.notify();
  // A quiet check only speaks up when there is something to install.
  if (!outcome.userInitiated && outcome.kind != Outcome::Kind::available) return;
  if (onOutcome_) onOutcome_(outcome);
}

UpdaterController::Outcome UpdaterController::outcomeFor(const FeedFetcher::Response& response,
                                                         std::string_view current,
                                                         const std::string& url) {
  if (response.status < 200 || response.status > 299) {
    return failure(NetworkFailureText::forStatus(response.status, NetworkFailureText::hostOf(url)));
  }
  // With exceptions turned off, invalid JSON yields a discarded value, which fails the is_object()
  // test below.
  const auto feed = nlohmann::json::parse(response.body, nullptr, false);
  if (!feed.is_object() || !feed.contains("version") || !feed["version"].is_string() ||
      !feed.contains("url") || !feed["url"].is_string()) {
    return failure(kMalformed);
  }
  const auto version = feed["version"].get<std::string>();
  const auto page = feed["url"].get<std::string>();
  const auto order = compareVersions(version, current);
  if (!order || !(page.starts_with("https://") || page.starts_with("http://"))) {
    return failure(kMalformed);
  }
  // A feed version equal to or older than the current one falls through to upToDate.
  if (*order > 0) {
    return {Outcome::Kind::available, "Varno " + version + " is available.", {}, page, true};
  }
  return {Outcome::Kind::upToDate,
          "Varno " + std::string(current) + " is up to date.",
          {},
          std::nullopt,
          true};
}

}  // namespace varno
