/*
 * Builds the account popover once, section by section, and then only updates the widgets it kept
 * pointers to. The constructor creates all sections before it registers its two observers and
 * fills in the values, because both refresh methods write to those widgets unchecked. Changes in
 * the model go through refresh(), changes in the identity through refreshAccount(). User input
 * goes the other way, either into the model or to the callbacks in Actions, and detach() ends the
 * observing before the model and identity may go.
 */
#include "Views/Shell/Account/AccountQuickPanel.hpp"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "Managers/Account/AccountIdentity.hpp"
#include "Views/Components/Dot.hpp"
#include "Views/Components/ElidedLabel.hpp"
#include "Views/Components/Hairline.hpp"
#include "Views/Components/QtText.hpp"
#include "Views/Components/SegmentedControl.hpp"
#include "Views/Components/StatusDotColor.hpp"
#include "Views/Components/Symbols.hpp"
#include "Views/Components/Theme.hpp"
#include "Views/Shell/Account/AccountAvatar.hpp"

namespace varno {
namespace {

// A whole-width row that is one button: it lights up under the pointer; its children only draw.
class RowButton final : public QAbstractButton {
 public:
  explicit RowButton(QWidget* parent) : QAbstractButton(parent) {
    // Makes Qt repaint the row when the pointer enters or leaves, which the underMouse() test in
    // paintEvent relies on.
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
  }
  // The row is as large as its layout asks; until a layout is set the size is invalid, meaning no
  // preference.
  QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QSize(); }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (!underMouse()) return;
    QPainter painter(this);
    painter.fillRect(rect(), Theme::withAlpha(Theme::color(ColorRole::primaryText), 0.06));
  }
};

QLabel* label(const QString& text, TextStyle style, ColorRole role, QWidget* parent,
              QFont::Weight weight = QFont::Normal) {
  auto* result = new QLabel(text, parent);
  QFont font = Theme::font(style);
  font.setWeight(weight);
  result->setFont(font);
  QPalette palette = result->palette();
  // Set without a colour group, this applies to the disabled state too, so a label in a disabled
  // row does not grey by itself and its caller must pick a dimmer role.
  palette.setColor(QPalette::WindowText, Theme::color(role));
  result->setPalette(palette);
  // Lets clicks fall through to the row behind, which would otherwise miss presses made on its
  // text.
  result->setAttribute(Qt::WA_TransparentForMouseEvents);
  return result;
}

QLabel* symbolLabel(std::string_view symbol, ColorRole role, int size, QWidget* parent) {
  auto* result = new QLabel(parent);
  result->setPixmap(Symbols::icon(symbol, role).pixmap(size, size));
  result->setAttribute(Qt::WA_TransparentForMouseEvents);
  return result;
}

QString segmentName(std::string_view value) { return QStringLiteral("appearance.") + qText(value); }

// Turns a visible label into part of an object name by dropping spaces and ampersands: "Rules &
// Skills" becomes "RulesSkills".
QString rowName(const std::string& label) {
  QString name = qText(label);
  name.remove(QLatin1Char(' '));
  name.remove(QLatin1Char('&'));
  return name;
}

}  // namespace

AccountQuickPanel::AccountQuickPanel(AccountPanelModel& model, AccountIdentity& identity,
                                     Actions actions, QWidget* parent)
    : QFrame(parent), model_(model), identity_(identity), actions_(std::move(actions)) {
  setObjectName(QStringLiteral("accountQuickPanel"));
  setStyleSheet(QStringLiteral("#accountQuickPanel { background: %1; border: 1px solid %2; "
                               "border-radius: 12px; }")
                    .arg(Theme::css(Theme::color(ColorRole::controlBackground)),
                         Theme::css(Theme::color(ColorRole::separator))));
  setFixedWidth(AccountPanelModel::panelWidth);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(makeHeader());
  column->addWidget(hairline(this));
  column->addWidget(makeStats());
  column->addWidget(hairline(this));
  column->addWidget(makeSettings());
  column->addWidget(hairline(this));
  column->addWidget(makeActions());
  column->addWidget(hairline(this));
  column->addWidget(makeFooter());
  // Both observers capture this, so the tokens are kept for detach(). The calls below supply the
  // first values, as the sections were built with empty texts.
  modelToken_ = model_.addObserver([this] { refresh(); });
  identityToken_ = identity_.addObserver([this] { refreshAccount(); });
  refreshAccount();
  refresh();
}

AccountQuickPanel::~AccountQuickPanel() { detach(); }

// Can be called more than once: the window may call it on closing and the destructor calls it
// again, but the flag lets only the first call touch the model and the identity. That first call
// must come while both still exist.
void AccountQuickPanel::detach() {
  if (!attached_) return;
  attached_ = false;
  identity_.removeObserver(identityToken_);
  model_.removeObserver(modelToken_);
}

QWidget* AccountQuickPanel::makeHeader() {
  auto* header = new QWidget(this);
  auto* row = new QHBoxLayout(header);
  row->setContentsMargins(12, 12, 12, 12);
  row->setSpacing(10);
  avatar_ = new AccountAvatar(AccountPanelModel::headerAvatarSize, header);
  row->addWidget(avatar_);
  auto* texts = new QVBoxLayout();
  texts->setSpacing(2);
  name_ = new ElidedLabel(QString(), Qt::ElideRight, header);
  name_->setObjectName(QStringLiteral("panelAccountName"));
  name_->setFont(Theme::font(TextStyle::headline));
  texts->addWidget(name_);
  auto* statusRow = new QHBoxLayout();
  statusRow->setSpacing(5);
  // The invalid colour is a placeholder until refresh() sets the one for the current status.
  statusDot_ = new Dot(7, QColor(), header);
  statusDot_->setObjectName(QStringLiteral("statusDot"));
  statusRow->addWidget(statusDot_);
  status_ = label(QString(), TextStyle::caption, ColorRole::secondaryText, header);
  status_->setObjectName(QStringLiteral("routerStatus"));
  statusRow->addWidget(status_, 1);
  texts->addLayout(statusRow);
  row->addLayout(texts, 1);
  return header;
}

// The set of rows is fixed here. Later refreshes look up each value label by its row's label and
// change only the text, so a row the model adds afterwards does not appear until a new panel is
// built.
QWidget* AccountQuickPanel::makeStats() {
  auto* stats = new QWidget(this);
  auto* column = new QVBoxLayout(stats);
  column->setContentsMargins(0, 4, 0, 4);
  column->setSpacing(0);
  for (const auto& stat : model_.statRows()) {
    QWidget* row = nullptr;
    if (stat.jumpsTo) {
      auto* button = new RowButton(stats);
      // Copied out of the row because the click handler runs long after this loop is over.
      const auto section = *stat.jumpsTo;
      connect(button, &QAbstractButton::clicked, this, [this, section] {
        // The jump comes first and the dismissal last, so the panel's model is no longer needed
        // once the popover has been told to close.
        model_.jumpTo(section);
        if (actions_.dismiss) actions_.dismiss();
      });
      row = button;
    } else {
      row = new QWidget(stats);
    }
    row->setObjectName(QStringLiteral("stat.") + rowName(stat.label));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(12, 5, 12, 5);
    line->setSpacing(6);
    line->addWidget(label(qText(stat.label), TextStyle::callout, ColorRole::secondaryText, row));
    line->addStretch(1);
    line->addSpacing(8);
    auto* value = label(QString(), TextStyle::callout, ColorRole::primaryText, row, QFont::Medium);
    value->setObjectName(QStringLiteral("statValue.") + rowName(stat.label));
    // Keyed by the label, which must therefore be unique: a second row with the same label would
    // take over the entry and the first would stay blank.
    statValues_[stat.label] = value;
    line->addWidget(value);
    if (stat.jumpsTo)
      line->addWidget(symbolLabel("chevron.right", ColorRole::tertiaryText, 10, row));
    column->addWidget(row);
  }
  return stats;
}

QWidget* AccountQuickPanel::makeSettings() {
  auto* settings = new QWidget(this);
  auto* column = new QVBoxLayout(settings);
  column->setContentsMargins(12, 12, 12, 12);
  column->setSpacing(10);
  autoSync_ = new QCheckBox(qText(AccountPanelModel::autoSyncTitle), settings);
  autoSync_->setObjectName(QStringLiteral("autoSyncToggle"));
  autoSync_->setFont(Theme::font(TextStyle::callout));
  connect(autoSync_, &QCheckBox::toggled, this, [this](bool on) {
    // Writes only a real difference, so a toggle that matches the model causes no further write or
    // notification.
    if (on != model_.autoSyncSkills()) model_.setAutoSyncSkills(on);
  });
  column->addWidget(autoSync_);
  auto* row = new QHBoxLayout();
  row->addWidget(label(qText(AccountPanelModel::appearanceTitle), TextStyle::callout,
                       ColorRole::secondaryText, settings));
  row->addStretch(1);
  std::vector<SegmentedControl::Segment> segments;
  // The segments keep the order of appearanceSegments(), since both the change handler below and
  // refresh() translate between index and value by position.
  for (const auto& segment : AccountPanelModel::appearanceSegments()) {
    segments.push_back({qText(segment.title), "", segmentName(segment.value)});
  }
  appearance_ = new SegmentedControl(std::move(segments), settings);
  appearance_->setObjectName(QStringLiteral("appearancePicker"));
  appearance_->setAccessibleName(qText(AccountPanelModel::appearanceTitle));
  appearance_->setFont(Theme::font(TextStyle::callout));
  appearance_->setOnChanged([this](int index) {
    // Fetched again because the local list was moved into the control. The at() call throws on an
    // index outside the list instead of reading past it.
    const auto segments = AccountPanelModel::appearanceSegments();
    model_.setAppearance(std::string(segments.at(std::size_t(index)).value));
  });
  row->addWidget(appearance_);
  column->addLayout(row);
  return settings;
}

QWidget* AccountQuickPanel::makeActions() {
  auto* actions = new QWidget(this);
  auto* column = new QVBoxLayout(actions);
  column->setContentsMargins(0, 4, 0, 4);
  column->setSpacing(0);
  for (const auto& action : AccountPanelModel::actionRows()) {
    auto* button = new RowButton(actions);
    const QString title = qText(action.title);
    button->setAccessibleName(title);
    auto* line = new QHBoxLayout(button);
    line->setContentsMargins(12, 5, 12, 5);
    line->setSpacing(8);
    auto* symbol = symbolLabel(action.symbol, ColorRole::secondaryText, 14, button);
    symbol->setFixedWidth(16);
    symbol->setAlignment(Qt::AlignCenter);
    line->addWidget(symbol);
    const auto kind = action.action;
    // Only these two actions can be switched off, each by its own flag; refreshing the servers
    // stays enabled. The flags are read once, while the panel is built, so a later change needs a
    // new panel.
    const bool enabled =
        (kind != AccountPanelModel::Action::checkForUpdates || actions_.checkForUpdatesEnabled) &&
        (kind != AccountPanelModel::Action::sendFeedback || actions_.sendFeedbackEnabled);
    line->addWidget(label(title, TextStyle::callout,
                          enabled ? ColorRole::primaryText : ColorRole::tertiaryText, button));
    line->addStretch(1);
    button->setEnabled(enabled);
    if (kind == AccountPanelModel::Action::checkForUpdates) {
      // Set whether or not the row is enabled, so the help text has to suit both states.
      button->setToolTip(actions_.checkForUpdatesHelp);
    }
    if (kind == AccountPanelModel::Action::sendFeedback) {
      button->setToolTip(actions_.sendFeedbackHelp);
    }
    switch (kind) {
      case AccountPanelModel::Action::refreshServers:
        button->setObjectName(QStringLiteral("action.refreshServers"));
        break;
      case AccountPanelModel::Action::sendFeedback:
        button->setObjectName(QStringLiteral("action.sendFeedback"));
        break;
      case AccountPanelModel::Action::checkForUpdates:
        button->setObjectName(QStringLiteral("action.checkForUpdates"));
        break;
    }
    // The kind is captured by value, and run() decides what the click does.
    connect(button, &QAbstractButton::clicked, this, [this, kind] { run(kind); });
    column->addWidget(button);
  }
  return actions;
}

void AccountQuickPanel::run(AccountPanelModel::Action action) {
  // Copies: closing the popover deletes this panel once the click is over.
  const auto actions = actions_;
  switch (action) {
    case AccountPanelModel::Action::refreshServers:
      // Each callback is tested first, as calling an empty std::function throws; a window may
      // leave out those it does not offer.
      if (actions.refreshServers) actions.refreshServers();
      if (actions.dismiss) actions.dismiss();
      break;
    case AccountPanelModel::Action::sendFeedback:
      // Unlike the other two actions, this one does not dismiss the popover here.
      if (actions.sendFeedback) actions.sendFeedback();
      break;
    case AccountPanelModel::Action::checkForUpdates:
      if (actions.checkForUpdates) actions.checkForUpdates();
      if (actions.dismiss) actions.dismiss();
      break;
  }
}

QWidget* AccountQuickPanel::makeFooter() {
  auto* footer = new QWidget(this);
  auto* row = new QHBoxLayout(footer);
  row->setContentsMargins(12, 8, 12, 8);
  // Created without text: refresh() supplies the title and hides the button when the model has
  // none.
  trash_ = new QToolButton(footer);
  trash_->setObjectName(QStringLiteral("trashShortcut"));
  trash_->setAutoRaise(true);
  trash_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  trash_->setIcon(Symbols::icon(AccountPanelModel::trashSymbol, ColorRole::secondaryText));
  trash_->setIconSize(QSize(12, 12));
  trash_->setFont(Theme::font(TextStyle::caption));
  QPalette trashPalette = trash_->palette();
  trashPalette.setColor(QPalette::ButtonText, Theme::color(ColorRole::secondaryText));
  trash_->setPalette(trashPalette);
  trash_->setCursor(Qt::PointingHandCursor);
  connect(trash_, &QToolButton::clicked, this, [this] {
    model_.jumpTo(AppSection::trash);
    if (actions_.dismiss) actions_.dismiss();
  });
  row->addWidget(trash_);
  // The stretch holds the settings button at the right edge even while the trash button is hidden.
  row->addStretch(1);
  settings_ = new QToolButton(footer);
  settings_->setObjectName(QStringLiteral("settingsButton"));
  settings_->setAutoRaise(true);
  settings_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  settings_->setText(qText(AccountPanelModel::settingsTitle));
  settings_->setIcon(Symbols::icon(AccountPanelModel::settingsSymbol, ColorRole::primaryText));
  settings_->setIconSize(QSize(14, 14));
  settings_->setFont(Theme::font(TextStyle::callout));
  settings_->setCursor(Qt::PointingHandCursor);
  // The window's Settings… command carries Ctrl+, and closes an open popover first.
  settings_->setToolTip(
      QStringLiteral("Settings… (%1)").arg(qText(AccountPanelModel::settingsShortcut)));
  connect(settings_, &QToolButton::clicked, this, [this] {
    // Here the popover is dismissed before the action runs, so the callbacks are copied first and
    // openSettings is not read from a panel that has been told to close.
    const auto actions = actions_;
    if (actions.dismiss) actions.dismiss();
    if (actions.openSettings) actions.openSettings();
  });
  row->addWidget(settings_);
  return footer;
}

// Kept apart from refresh() so that a change in the model does not decode the picture again.
void AccountQuickPanel::refreshAccount() {
  avatar_->setName(identity_.fullName());
  avatar_->setPicture(AccountAvatar::pictureOf(identity_));
  name_->setText(qText(identity_.fullName()));
}

void AccountQuickPanel::refresh() {
  statusDot_->setColor(statusDotColor(model_.statusDot()));
  status_->setText(qText(model_.statusText()));
  for (const auto& stat : model_.statRows()) {
    // A label with no row in this panel is skipped.
    if (auto found = statValues_.find(stat.label); found != statValues_.end()) {
      found->second->setText(qText(stat.value));
    }
  }
  {
    // Silences toggled while the model's value is copied in, so that an update from the model is
    // not handled as a click. The inner block restores the signals straight afterwards.
    const QSignalBlocker blocker(autoSync_);
    autoSync_->setChecked(model_.autoSyncSkills());
  }
  const auto appearance = model_.appearance();
  const auto segments = AccountPanelModel::appearanceSegments();
  // A value none of the segments names is shown as the first, as the window treats it as "system".
  int chosen = 0;
  // With three segments and a match on the last, chosen becomes 2; with no match it stays 0.
  for (std::size_t index = 0; index < segments.size(); ++index) {
    if (segments[index].value == appearance) chosen = int(index);
  }
  appearance_->setCurrentIndex(chosen);
  const auto trash = model_.trashButtonTitle();
  // The button is shown only while the model offers a title, and its text is left alone while it
  // is hidden.
  trash_->setVisible(trash.has_value());
  if (trash) trash_->setText(qText(*trash));
}

}  // namespace varno
