/*
 * Shows a spinner with a line of text and, if the view lives long enough, fades in a note with a
 * retry button. The constructor builds everything with the late part hidden, the first showEvent
 * starts the one timer, and becomeStuck reveals the rest. The dispatcher is held by reference and
 * must outlive the view, whose destructor still uses it.
 */
#include "Views/Discover/DiscoverLoadingView.hpp"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "Views/Components/InspectorTextStyles.hpp"
#include "Views/Components/Motion.hpp"
#include "Views/Components/QtText.hpp"
#include "Views/Components/Theme.hpp"
#include "Views/Shell/ToolbarView.hpp"

namespace varno {

DiscoverLoadingView::DiscoverLoadingView(const std::string& context, std::function<void()> retry,
                                         Dispatcher& dispatcher, QWidget* parent)
    : QWidget(parent), dispatcher_(dispatcher), retry_(std::move(retry)) {
  setObjectName(QStringLiteral("discoverLoading"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 24, 24, 24);
  column->setSpacing(12);
  column->addStretch(1);
  auto* spinner = new BusySpinner(this);
  column->addWidget(spinner, 0, Qt::AlignHCenter);
  auto* text = new QLabel(QString::fromStdString(context), this);
  text->setObjectName(QStringLiteral("loadingContext"));
  text->setFont(Theme::font(TextStyle::callout));
  text->setAlignment(Qt::AlignHCenter);
  text->setWordWrap(true);
  setTextColor(text, Theme::color(ColorRole::secondaryText));
  column->addWidget(text);

  stuck_ = new QWidget(this);
  stuck_->setObjectName(QStringLiteral("loadingStuck"));
  auto* stuckColumn = new QVBoxLayout(stuck_);
  stuckColumn->setContentsMargins(0, 0, 0, 0);
  stuckColumn->setSpacing(6);
  auto* note = new QLabel(qText(stuckText), stuck_);
  note->setFont(Theme::font(TextStyle::caption));
  note->setAlignment(Qt::AlignHCenter);
  setTextColor(note, Theme::color(ColorRole::tertiaryText));
  stuckColumn->addWidget(note);
  auto* button = new QPushButton(qText(retryTitle), stuck_);
  button->setObjectName(QStringLiteral("retryButton"));
  button->setFont(Theme::font(TextStyle::caption));
  connect(button, &QPushButton::clicked, this, [this] {
    if (retry_) retry_();
  });
  stuckColumn->addWidget(button, 0, Qt::AlignHCenter);
  stuck_->hide();
  column->addWidget(stuck_);
  column->addStretch(1);
}

// The posted callback captures this, so it must not run once the view is gone.
DiscoverLoadingView::~DiscoverLoadingView() { dispatcher_.cancel(timer_); }

void DiscoverLoadingView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // A widget gets a show event each time it reappears; only the first starts the clock, so hiding
  // and showing the view does not restart the wait.
  if (started_) return;
  started_ = true;
  timer_ = dispatcher_.postAfter(stuckAfter, [this] {
    // The timer has fired, so its token is cleared and the destructor does not cancel a spent one.
    timer_ = {};
    becomeStuck();
  });
}

void DiscoverLoadingView::becomeStuck() {
  looksStuck_ = true;
  stuck_->show();
  // Without motion the panel is already shown at full opacity and needs no effect.
  if (!Motion::enabled()) return;
  auto* effect = new QGraphicsOpacityEffect(stuck_);
  effect->setOpacity(0);
  stuck_->setGraphicsEffect(effect);
  // The widget owns the effect and deletes it when it is replaced or the widget goes, so the
  // animation step checks that it still exists.
  QPointer<QGraphicsOpacityEffect> fading(effect);
  Motion::animate(
      stuck_, 0, 1, Motion::springMilliseconds, Motion::spring(),
      [fading](double opacity) {
        if (fading) fading->setOpacity(opacity);
      },
      [] {});
}

}  // namespace varno
