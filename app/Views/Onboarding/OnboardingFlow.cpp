/*
 * Runs the onboarding steps in one window, from the first view to the handover to the app. Footer
 * presses go through the shell to actions_, which work on the model; the model's observers then
 * swap the step view or refresh the footer. Showing the flow inside a host window compacts that
 * window once and remembers it. openVarno later grows the same window and reports completion when
 * the growth is done, or at once if no host is known.
 */
#include "Views/Onboarding/OnboardingFlow.hpp"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "Views/Components/AppIcon/AppIconView.hpp"
#include "Views/Components/AppIcon/WindowIconApplier.hpp"
#include "Views/Components/Hairline.hpp"
#include "Views/Components/Motion.hpp"
#include "Views/Components/Theme.hpp"
#include "Views/Onboarding/ConsentStepContent.hpp"
#include "Views/Onboarding/FinishStepView.hpp"
#include "Views/Onboarding/OnboardingShell.hpp"
#include "Views/Onboarding/OnboardingViewKit.hpp"
#include "Views/Onboarding/ReviewStepView.hpp"
#include "Views/Onboarding/ScanStepView.hpp"
#include "Views/Onboarding/StepIndicator.hpp"
#include "Views/Onboarding/WelcomeStepView.hpp"
#include "Views/Onboarding/WindowMorph.hpp"
#include "Views/Shell/AppContext.hpp"

namespace varno {
namespace {

constexpr int kFlowSlide = 36;
constexpr int kFlowTransitionMilliseconds = 350;
constexpr int kFlowHorizontalPadding = 28;
constexpr int kFlowVerticalPadding = 22;

}  // namespace

// The initializers depend on the members' declaration order: actions_ is built over model_, and
// shownStep_ reads the model's step, so model_ has to be declared before both. Reduced motion is
// read once here and then serves the model, the step views and the window change alike.
OnboardingFlow::OnboardingFlow(OnboardingModel::Services services, AppContext& context,
                               std::function<void()> onComplete, QWidget* parent)
    : QWidget(parent),
      context_(context),
      model_(std::move(services)),
      actions_(model_, context.dispatcher, [this] { openVarno(); }),
      onComplete_(std::move(onComplete)),
      reduceMotion_(WindowMorph::reduceMotion()),
      shownStep_(model_.step()) {
  setObjectName(QStringLiteral("onboarding"));
  setAutoFillBackground(true);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, Theme::color(ColorRole::windowBackground));
  setPalette(palette);
  model_.setReduceMotion(reduceMotion_);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  auto* top = new QWidget(this);
  top->setObjectName(QStringLiteral("onboardingTopRow"));
  auto* topRow = new QHBoxLayout(top);
  topRow->setContentsMargins(16, 10, 16, 10);
  topRow->setSpacing(9);
  // Without a choice of its own the small icon follows the stored one.
  topRow->addWidget(new AppIconView(22, std::nullopt, context_.defaults, context_.dispatcher, top),
                    0, Qt::AlignVCenter);
  auto* title = OnboardingViewKit::label(QStringLiteral("Varno Setup"), TextStyle::headline,
                                         ColorRole::primaryText, top);
  title->setObjectName(QStringLiteral("onboardingWindowTitle"));
  topRow->addWidget(title, 0, Qt::AlignVCenter);
  topRow->addStretch(1);
  indicator_ = new StepIndicator(model_.step(), top);
  topRow->addWidget(indicator_, 0, Qt::AlignVCenter);
  column->addWidget(top);
  column->addWidget(hairline(this, false, 0.4));

  scroll_ = new QScrollArea;
  // The screen catalog finds the scroll area by this name to scroll to the end of the page, so a
  // rename has to be made there too.
  scroll_->setObjectName(QStringLiteral("onboardingScroll"));
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The page scrolls, but it is no Tab stop of its own: a stop there draws no ring and acts on
  // nothing.
  scroll_->setFocusPolicy(Qt::NoFocus);
  page_ = new QWidget;
  page_->setObjectName(QStringLiteral("onboardingPage"));
  page_->setAutoFillBackground(false);
  pageColumn_ = new QVBoxLayout(page_);
  pageColumn_->setContentsMargins(kFlowHorizontalPadding, kFlowVerticalPadding,
                                  kFlowHorizontalPadding, kFlowVerticalPadding);
  scroll_->setWidget(page_);
  scroll_->viewport()->setAutoFillBackground(false);

  shell_ = new OnboardingShell(scroll_, this);
  shell_->onPress = [this](const NavAction& button) { actions_.press(button); };
  column->addWidget(shell_, 1);

  using Field = OnboardingModel::Field;
  tokens_.emplace_back(Field::step, model_.addObserver(Field::step, [this] { showStep(); }));
  // These fields can change which footer actions are offered without changing the step, so they
  // leave the step view alone. Each token is stored with its field because removal needs both.
  for (const auto field : {Field::phase, Field::scan, Field::enableVault}) {
    tokens_.emplace_back(field, model_.addObserver(field, [this] { refreshFooter(); }));
  }
  // The first view is made directly: showStep would return at once, since shownStep_ already
  // equals the model's step. It also appears without a transition this way.
  stepView_ = makeStepView();
  pageColumn_->addWidget(stepView_, 1);
  refreshFooter();
}

// Members are destroyed before the QWidget base deletes its children, so step views left to the
// base would outlive model_. takeWidget hands the page back to the caller, and deleting it takes
// the current step view along.
OnboardingFlow::~OnboardingFlow() {
  for (const auto& [field, token] : tokens_) model_.removeObserver(field, token);
  // The step views observe the model: they go before it.
  delete scroll_->takeWidget();
}

QWidget* OnboardingFlow::makeStepView() {
  switch (model_.step()) {
    case OnboardingStep::welcome:
      return new WelcomeStepView(context_.defaults, context_.dispatcher, reduceMotion_, page_);
    case OnboardingStep::scan:
      return new ScanStepView(model_, context_.dispatcher, page_);
    case OnboardingStep::consent:
      return new ConsentStepContent(model_, page_);
    case OnboardingStep::review:
      return new ReviewStepView(model_, context_.dispatcher, page_);
    case OnboardingStep::finish:
      return new FinishStepView(model_, context_.dispatcher, page_);
  }
  // Reached only if the step holds a value outside the cases above; an empty widget keeps
  // stepView_ non-null for the code that uses it.
  return new QWidget(page_);
}

void OnboardingFlow::showStep() {
  if (model_.step() == shownStep_) return;
  // Relies on the OnboardingStep values rising in the order of the flow, and has to be worked out
  // before shownStep_ is overwritten.
  const bool forward = model_.step() > shownStep_;
  shownStep_ = model_.step();
  indicator_->setCurrent(shownStep_);
  // The step may change from inside the old view's own work (the review hands over to the
  // finish step as the run ends), so the old view goes once that work is over.
  QWidget* old = stepView_;
  // deleteLater leaves the old view alive for a while, so it is hidden and taken out of the layout
  // now; otherwise it would share the page with the new one. Hiding it before refreshFooter also
  // matters for the shell's focus check, which accepts a focused widget that is still visible.
  old->hide();
  pageColumn_->removeWidget(old);
  old->deleteLater();
  stepView_ = makeStepView();
  pageColumn_->addWidget(stepView_, 1);
  scroll_->verticalScrollBar()->setValue(0);
  refreshFooter();

  // The new step fades in; it also slides in from the side it comes from unless motion is
  // reduced.
  if (!Motion::enabled()) return;
  // The effect is installed only once motion is known to be enabled, so without motion the view is
  // never left at opacity 0.
  auto* effect = new QGraphicsOpacityEffect(stepView_);
  effect->setOpacity(0);
  stepView_->setGraphicsEffect(effect);
  const int slide = reduceMotion_ ? 0 : (forward ? kFlowSlide : -kFlowSlide);
  QPointer<QWidget> view(stepView_);
  Motion::animate(
      stepView_, 0, 1, kFlowTransitionMilliseconds, Motion::spring(),
      [this, effect, slide](double value) {
        effect->setOpacity(value);
        // The offset shrinks to 0 as value reaches 1. Halfway through a forward step it is int(0.5
        // * 36) = 18, giving side margins of 46 and 10; going back it is -18 and they are 10 and
        // 46.
        const int offset = int((1 - value) * slide);
        pageColumn_->setContentsMargins(kFlowHorizontalPadding + offset, kFlowVerticalPadding,
                                        kFlowHorizontalPadding - offset, kFlowVerticalPadding);
      },
      [view] {
        // A further step change can delete this view before its animation ends, hence the guarded
        // pointer. Clearing the effect also deletes it, and the view paints directly again.
        if (view) view->setGraphicsEffect(nullptr);
      });
}

void OnboardingFlow::refreshFooter() {
  shell_->setActions(OnboardingFooter::chromeBack(model_), OnboardingFooter::chromePrimary(model_));
}

void OnboardingFlow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The desktop shows the stored icon choice while the flow runs.
  WindowIconApplier().apply(currentAppIconChoice(context_.defaults));
  // The icon is applied on every show, the compact size only once. If the flow is itself the
  // top-level window, didSize_ stays false and hostWindow_ null, so a later show inside a host can
  // still size it.
  if (didSize_) return;
  if (QWidget* host = window(); host && host != this) {
    didSize_ = true;
    hostWindow_ = host;
    WindowMorph::makeCompact(host);
  }
}

void OnboardingFlow::openVarno() {
  if (completed_ || isMorphing_) return;
  // completed_ is set before the callback runs, so a call to openVarno from inside onComplete_
  // returns at once and the callback cannot run twice.
  const auto complete = [this] {
    if (completed_) return;
    completed_ = true;
    if (onComplete_) onComplete_();
  };
  // Null if the flow was never shown in a host, or if that window has since been destroyed; there
  // is nothing to grow then.
  if (!hostWindow_) {
    complete();
    return;
  }
  // Set before the growth starts and not reset, so further presses during the animation are
  // ignored.
  isMorphing_ = true;
  // The flow fades out while the window grows under it.
  if (Motion::enabled()) {
    auto* effect = new QGraphicsOpacityEffect(this);
    setGraphicsEffect(effect);
    Motion::animate(this, 1, 0, WindowMorph::growMilliseconds, QEasingCurve(QEasingCurve::OutQuad),
                    [effect](double value) { effect->setOpacity(value); });
  }
  WindowMorph::morphToApp(hostWindow_, reduceMotion_, complete);
}

}  // namespace varno
