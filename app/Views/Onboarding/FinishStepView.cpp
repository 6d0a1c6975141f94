/*
 * Builds the closing page from the import's outcome and offers its texts for copying. Two
 * subscriptions drive it: a new ingest report throws the whole content away and builds it again,
 * while a change in the step model only updates the faces of the copy buttons. Text and visibility
 * come from the step model; the view puts the copied text on the clipboard. The sections for
 * skipped clients, moved secrets and notes appear independently of each other.
 */
#include "Views/Onboarding/FinishStepView.hpp"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "ViewModels/Onboarding/OnboardingTexts.hpp"
#include "Views/Components/InspectorBoxes.hpp"
#include "Views/Components/QtText.hpp"
#include "Views/Onboarding/OnboardingViewKit.hpp"

namespace varno {

namespace Kit_ = OnboardingViewKit;

FinishStepView::FinishStepView(OnboardingModel& model, Dispatcher& dispatcher, QWidget* parent)
    : QWidget(parent), model_(model), stepModel_(model, dispatcher) {
  setObjectName(QStringLiteral("finishStep"));
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(0, 0, 0, 0);
  reportToken_ = model_.addObserver(OnboardingModel::Field::ingestReport, [this] { rebuild(); });
  // A copy state change goes to refreshCopy and not to rebuild, so the buttons and the rest of the
  // page stay in place while a label or symbol changes.
  copyToken_ = stepModel_.addObserver([this] { refreshCopy(); });
  rebuild();
}

// Both callbacks capture this. stepModel_ is a member, so it is still alive in this body and can
// give up its token before the members are destroyed.
FinishStepView::~FinishStepView() {
  stepModel_.removeObserver(copyToken_);
  model_.removeObserver(OnboardingModel::Field::ingestReport, reportToken_);
}

void FinishStepView::rebuild() {
  // The old buttons are children of content_ and die with it. Both pointers are cleared first
  // because a section missing from the new report creates no button, and refreshCopy would
  // otherwise use a deleted one.
  copyReport_ = nullptr;
  copyNotes_ = nullptr;
  delete content_;
  content_ = new QWidget(this);
  auto* column = new QVBoxLayout(content_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(18);
  // This stretch and the equal one at the end share the spare height, which keeps the content
  // vertically centred.
  column->addStretch(1);

  auto* icon = Kit_::symbol(FinishStepModel::symbol, Theme::color(ColorRole::green), 72, content_);
  auto* shadow = new QGraphicsDropShadowEffect(icon);
  // The alpha is truncated to a whole number: 255 * 0.18 is 45.9, so the black shadow gets 45.
  shadow->setColor(QColor(0, 0, 0, int(255 * 0.18)));
  shadow->setBlurRadius(28);
  shadow->setOffset(0, 6);
  icon->setGraphicsEffect(shadow);
  column->addWidget(icon, 0, Qt::AlignHCenter);

  auto* titles = new QVBoxLayout;
  titles->setSpacing(8);
  auto* title = Kit_::label(qText(FinishStepModel::title), Kit_::largeTitleFont(),
                            Theme::color(ColorRole::primaryText), content_);
  title->setObjectName(QStringLiteral("finishTitle"));
  titles->addWidget(title, 0, Qt::AlignHCenter);
  auto* summary = Kit_::label(qText(stepModel_.summaryLine()), TextStyle::body,
                              ColorRole::secondaryText, content_, true);
  summary->setObjectName(QStringLiteral("finishSummary"));
  summary->setAlignment(Qt::AlignHCenter);
  Kit_::addCentred(titles, summary, 460);
  column->addLayout(titles);

  // Adds one named section to the page and returns its inner layout for the caller to fill. It
  // passes the same 460 as the summary above, so the sections line up with that text.
  const auto block = [&](const char* name) {
    auto* widget = new QWidget(content_);
    widget->setObjectName(QString::fromLatin1(name));
    auto* inner = new QVBoxLayout(widget);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->setSpacing(8);
    Kit_::addCentred(column, widget, 460);
    return inner;
  };
  if (stepModel_.showsSkipped()) {
    auto* skipped = block("skippedSection");
    skipped->addWidget(new InspectorWarningBox(
        qText(stepModel_.skippedTitle()), qText(stepModel_.skippedMessage()),
        "exclamationmark.triangle.fill", Theme::color(ColorRole::orange), content_));
    skipped->addWidget(Kit_::label(qText(FinishStepModel::skippedNote), TextStyle::caption,
                                   ColorRole::secondaryText, content_, true));
    copyReport_ = new Kit_::CopyButton(
        Kit_::CopyButton::Look::borderless, qText(OnboardingTexts::copyFixReportTooltip),
        [this] {
          // copyFixReport may return no text, and then the clipboard keeps what it had.
          if (const auto text = stepModel_.copyFixReport()) Kit_::copyPlainText(*text);
        },
        content_);
    copyReport_->setObjectName(QStringLiteral("copyFixReport"));
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(copyReport_);
    skipped->addLayout(row);
  }
  if (stepModel_.showsMovedSecrets()) {
    auto* moved = block("movedSecretsSection");
    auto* box = new InspectorWarningBox(
        qText(FinishStepModel::movedTitle), qText(stepModel_.movedMessage()),
        std::string(FinishStepModel::movedSymbol), Theme::color(ColorRole::accent), content_);
    box->setObjectName(QStringLiteral("movedSecretsBox"));
    moved->addWidget(box);
  }
  // The same pattern as the skipped section, but copyNotes gives its text directly, so there is no
  // empty result to test.
  if (stepModel_.showsNotes()) {
    auto* notes = block("notesSection");
    auto* box = new InspectorWarningBox(qText(FinishStepModel::notesTitle),
                                        qText(stepModel_.notesMessage()), "info.circle.fill",
                                        Theme::color(ColorRole::yellow), content_);
    box->setObjectName(QStringLiteral("notesBox"));
    notes->addWidget(box);
    copyNotes_ = new Kit_::CopyButton(
        Kit_::CopyButton::Look::borderless, qText(FinishStepModel::copyNotesTooltip),
        [this] { Kit_::copyPlainText(stepModel_.copyNotes()); }, content_);
    copyNotes_->setObjectName(QStringLiteral("copyNotes"));
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(copyNotes_);
    notes->addLayout(row);
  }
  column->addStretch(1);
  column_->addWidget(content_, 1);
  // The copy buttons were created without their current label and symbol; this sets them, also
  // after a rebuild in the middle of a copy state.
  refreshCopy();
}

void FinishStepView::refreshCopy() {
  // Either button is null while its section is not shown, so each is tested separately.
  if (copyReport_)
    copyReport_->setFace(stepModel_.reportCopyLabel(), stepModel_.reportCopySymbol());
  if (copyNotes_) copyNotes_->setFace(stepModel_.notesCopyLabel(), stepModel_.notesCopySymbol());
}

}  // namespace varno
