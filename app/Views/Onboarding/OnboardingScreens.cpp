#include "Views/Onboarding/OnboardingScreens.hpp"

#include <QEventLoop>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <memory>

#include "Views/Onboarding/OnboardingFlow.hpp"
#include "Views/Onboarding/OnboardingStandIns.hpp"
#include "Views/Shell/AppWindow.hpp"
#include "Views/Shell/ScreenCatalog.hpp"

namespace varno {
namespace {

// The screens' stand-ins live as long as the process: the flow keeps using them.
OnboardingStandIns& onboardingScreenStandIns(AppWindow& window) {
  static std::unique_ptr<OnboardingStandIns> standIns;
  if (!standIns) {
    standIns = std::make_unique<OnboardingStandIns>(window.context().defaults);
    standIns->useShotScene();
  }
  return *standIns;
}

OnboardingModel& onboardingScreenFlow(
    AppWindow& window, const std::function<void(OnboardingStandIns&)>& prepare = {}) {
  auto& standIns = onboardingScreenStandIns(window);
  if (prepare) prepare(standIns);
  return window.showOnboardingContent(standIns.services()).model();
}

// "Get Started": the snapshot and the scans, on the scan step.
OnboardingModel& onboardingScreenScanned(
    AppWindow& window, const std::function<void(OnboardingStandIns&)>& prepare = {}) {
  auto& model = onboardingScreenFlow(window, prepare);
  model.advance();
  model.captureOriginalThenScan();
  return model;
}

OnboardingModel& onboardingScreenReview(
    AppWindow& window, const std::function<void(OnboardingStandIns&)>& prepare = {},
    bool enableVault = false) {
  auto& model = onboardingScreenScanned(window, prepare);
  model.advance();
  model.setEnableVault(enableVault);
  model.advance();
  return model;
}

// With the vault chosen: two secrets of the scene's servers go to the keyring, one under a
// second name because the vault held another value under the first.
void onboardingScreenMovesSecrets(OnboardingStandIns& standIns) {
  standIns.clients.movedSecrets = {
      {"github", "GITHUB_PERSONAL_ACCESS_TOKEN", "GITHUB_PERSONAL_ACCESS_TOKEN_2"},
      {"linear", "LINEAR_API_KEY", "LINEAR_API_KEY"}};
}

}  // namespace

void registerOnboardingScreens() {
  ScreenCatalog::add("onboarding", [](AppWindow& window) { onboardingScreenFlow(window); });
  ScreenCatalog::add("onboarding.scan", [](AppWindow& window) { onboardingScreenScanned(window); });
  ScreenCatalog::add("onboarding.scan-empty", [](AppWindow& window) {
    onboardingScreenScanned(window, [](OnboardingStandIns& standIns) {
      for (auto& finding : standIns.clients.report.findings) {
        finding.installed = false;
        finding.configProblem.reset();
      }
    });
  });
  ScreenCatalog::add("onboarding.scan-error", [](AppWindow& window) {
    onboardingScreenScanned(window, [](OnboardingStandIns& standIns) {
      standIns.snapshot.failure =
          "Couldn\u2019t read /home/mira/.cursor/mcp.json: Permission denied";
    });
  });
  ScreenCatalog::add("onboarding.consent",
                     [](AppWindow& window) { onboardingScreenScanned(window).advance(); });
  ScreenCatalog::add("onboarding.consent-on", [](AppWindow& window) {
    auto& model = onboardingScreenScanned(window);
    model.advance();
    model.setEnableVault(true);
  });
  ScreenCatalog::add("onboarding.review",
                     [](AppWindow& window) { onboardingScreenReview(window); });
  ScreenCatalog::add("onboarding.review-clashes",
                     [](AppWindow& window) { onboardingScreenReview(window).beginIngest(); });
  ScreenCatalog::add("onboarding.review-progress", [](AppWindow& window) {
    auto& model = onboardingScreenReview(window, [](OnboardingStandIns& standIns) {
      // Paused as the second of seven clients starts: 1/8 of the way, until the shot is taken
      // and the application quits.
      standIns.clients.afterProgress = [](std::size_t index) {
        if (index != 1) return;
        QEventLoop pause;
        pause.exec();
      };
    });
    std::set<std::string> every;
    for (const auto& finding : model.scan()->findings) every.insert(finding.profileID);
    model.setSelectedAgentIDs(every);
    QTimer::singleShot(0, &window, [&model] { model.runIngest(); });
  });
  ScreenCatalog::add("onboarding.review-error", [](AppWindow& window) {
    auto& model = onboardingScreenReview(window, [](OnboardingStandIns& standIns) {
      standIns.clients.ingestFailure =
          "Varno couldn\u2019t write /home/mira/.claude.json: No space left on device";
    });
    model.runIngest();
  });
  ScreenCatalog::add("onboarding.review-vault", [](AppWindow& window) {
    onboardingScreenReview(window, onboardingScreenMovesSecrets, true);
  });
  // A server whose secret moves and that names its script by a bare word: the review's note on
  // where it will start and what choosing the agent's folder costs, scrolled into view.
  ScreenCatalog::add("onboarding.review-start-folder", [](AppWindow& window) {
    onboardingScreenReview(
        window,
        [](OnboardingStandIns& standIns) {
          onboardingScreenMovesSecrets(standIns);
          auto& github = standIns.clients.report.findings[2].discovered[0];
          github.command = "python3";
          github.args = {"server.py"};
        },
        true);
    // At the end of the page, once it is laid out.
    OnboardingFlow* flow = window.onboardingFlow();
    if (auto* scroll =
            flow ? flow->findChild<QScrollArea*>(QStringLiteral("onboardingScroll")) : nullptr) {
      QScrollBar* bar = scroll->verticalScrollBar();
      QObject::connect(bar, &QScrollBar::rangeChanged, bar,
                       [bar](int, int maximum) { bar->setValue(maximum); });
    }
  });
  ScreenCatalog::add("onboarding.finish-vault", [](AppWindow& window) {
    auto& model = onboardingScreenReview(window, onboardingScreenMovesSecrets, true);
    model.runIngest();
  });
  ScreenCatalog::add("onboarding.finish", [](AppWindow& window) {
    auto& model = onboardingScreenReview(window, [](OnboardingStandIns& standIns) {
      standIns.content.warnings = {
          "Kept your existing \u2018code-review\u2019 \u2014 skipped the imported "
          "\u2018code-review\u2019."};
    });
    // Two clients without servers of their own, and the one whose file cannot be read.
    model.setSelectedAgentIDs({"Claude", "Cursor", "Codex"});
    model.runIngest();
  });
}

}  // namespace varno
