/*
 * Builds a settings form of three sections over a model the pane owns, then lets that model drive
 * the widgets. The checkbox and the update button pass their input to the model, while the
 * feedback button runs the callback given at construction. When the model notifies its observers,
 * refresh() copies the automatic check state and the state of the update command back into the
 * widgets. The constructor subscribes and then runs refresh() once itself, so the pane is filled
 * before the first notification.
 */
#include "Views/Settings/AboutPane.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "Managers/Updates/UpdaterController.hpp"
#include "Views/Components/BrandMark.hpp"
#include "Views/Components/ButtonStyles.hpp"
#include "Views/Components/QtText.hpp"
#include "Views/Components/Theme.hpp"
#include "Views/Feedback/FeedbackPresenter.hpp"
#include "Views/Settings/SettingsForm.hpp"

namespace varno {

AboutPane::AboutPane(AppContext& context, std::function<void()> sendFeedback, QWidget* parent)
    : QWidget(parent),
      model_(std::make_unique<AboutPaneModel>(context.updater, std::string(appVersion()),
                                              std::string(appBuildID()))),
      sendFeedback_(std::move(sendFeedback)) {
  setObjectName(QStringLiteral("aboutPane"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* form = new SettingsForm(this);
  layout->addWidget(form);

  auto* identity = new QWidget();
  auto* row = new QHBoxLayout(identity);
  row->setContentsMargins(0, 4, 0, 4);
  row->setSpacing(14);
  row->addWidget(new BrandMark(AboutPaneModel::brandMarkSize, identity), 0, Qt::AlignVCenter);
  auto* column = new QVBoxLayout();
  column->setSpacing(2);
  auto* name = new QLabel(qText(AboutPaneModel::appName), identity);
  name->setObjectName(QStringLiteral("aboutName"));
  QFont nameFont = Theme::font(TextStyle::title3);
  nameFont.setWeight(QFont::DemiBold);
  name->setFont(nameFont);
  column->addWidget(name);
  auto* version = new QLabel(qText(model_->versionLine()), identity);
  version->setObjectName(QStringLiteral("aboutVersion"));
  version->setFont(Theme::font(TextStyle::callout));
  // A label's text can't be selected by default; this lets the version be copied with the mouse.
  version->setTextInteractionFlags(Qt::TextSelectableByMouse);
  QPalette palette = version->palette();
  palette.setColor(QPalette::WindowText, Theme::color(ColorRole::secondaryText));
  version->setPalette(palette);
  column->addWidget(version);
  row->addLayout(column);
  // Takes up the spare width, so the mark and the text stay together at the left.
  row->addStretch(1);
  form->addSection()->addRow(identity);

  auto* updates = form->addSection(qText(AboutPaneModel::updatesHeader));
  autoCheck_ = new QCheckBox(qText(AboutPaneModel::autoCheckTitle));
  autoCheck_->setObjectName(QStringLiteral("autoCheckSwitch"));
  // Availability is read only here. refresh() updates the check mark but not this enabled state.
  autoCheck_->setEnabled(model_->autoCheckAvailable());
  connect(autoCheck_, &QCheckBox::toggled, this, [this](bool on) { model_->setAutoCheck(on); });
  updates->addRow(autoCheck_);
  check_ = new QPushButton(qText(AboutPaneModel::checkTitle));
  check_->setObjectName(QStringLiteral("checkForUpdatesButton"));
  applyButtonLook(check_, ButtonLook::bordered);
  connect(check_, &QPushButton::clicked, this, [this] { model_->checkForUpdates(); });
  auto* checkRow = new QWidget();
  auto* checkLayout = new QHBoxLayout(checkRow);
  checkLayout->setContentsMargins(0, 0, 0, 0);
  checkLayout->addWidget(check_);
  checkLayout->addStretch(1);
  updates->addRow(checkRow);

  auto* feedback = form->addSection(qText(AboutPaneModel::feedbackHeader));
  auto* send = new QPushButton(qText(AboutPaneModel::feedbackTitle));
  send->setObjectName(QStringLiteral("sendFeedbackButton"));
  applyButtonLook(send, ButtonLook::bordered);
  // As in the account panel: without a feedback service the entry is greyed and says why.
  const auto entry = FeedbackPresenter::entry(context);
  // The entry is also read once, so a later change in it doesn't reach a pane that is already
  // open.
  send->setEnabled(entry.enabled);
  send->setToolTip(qText(entry.help));
  connect(send, &QPushButton::clicked, this, [this] {
    // An empty std::function throws when called, so without a callback the press does nothing.
    if (sendFeedback_) sendFeedback_();
  });
  auto* sendRow = new QWidget();
  auto* sendLayout = new QHBoxLayout(sendRow);
  sendLayout->setContentsMargins(0, 0, 0, 0);
  sendLayout->addWidget(send);
  sendLayout->addStretch(1);
  feedback->addRow(sendRow);
  form->finish();

  token_ = model_->addObserver([this] { refresh(); });
  refresh();
}

// The observer captures `this`, so it has to go before the pane does. model_ is still alive here,
// since members are destroyed after the destructor's body.
AboutPane::~AboutPane() { model_->removeObserver(token_); }

void AboutPane::refresh() {
  {
    // setChecked() emits toggled when the state changes, and the handler would write the value
    // straight back to the model. The inner scope ends the blocking as soon as the box is set.
    const QSignalBlocker blocker(autoCheck_);
    autoCheck_->setChecked(model_->autoCheck());
  }
  const auto command = model_->checkCommand();
  check_->setEnabled(command.enabled);
  check_->setToolTip(qText(command.help));
}

}  // namespace varno
