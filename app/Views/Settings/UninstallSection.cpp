/*
 * Draws the state of the uninstall model inside one settings section and builds it again whenever
 * the model reports a change. refresh() takes one snapshot from the model and creates the rows it
 * asks for, while the section's box and the holder inside it stay in place. Clicks go the other
 * way: the disconnect button opens a confirmation sheet, and the sheet's confirm action or the
 * Done button calls the model. The overlay host is held by reference and must outlive the section.
 */
#include "Views/Settings/UninstallSection.hpp"

#include <QHBoxLayout>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>

#include "Views/Components/ButtonStyles.hpp"
#include "Views/Components/Hairline.hpp"
#include "Views/Components/InspectorTextStyles.hpp"
#include "Views/Components/QtText.hpp"
#include "Views/Components/Symbols.hpp"
#include "Views/Settings/SettingsForm.hpp"
#include "Views/Shell/AlertSheet.hpp"
#include "Views/Shell/OverlayHost.hpp"

namespace varno {
namespace {

QPushButton* borderedButton(std::string_view title, const QString& objectName, QWidget* parent) {
  auto* button = new QPushButton(qText(title), parent);
  button->setObjectName(objectName);
  applyButtonLook(button, ButtonLook::bordered);
  return button;
}

// A button at the row's leading edge.
QWidget* buttonRow(QPushButton* button, QWidget* parent) {
  auto* row = new QWidget(parent);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  button->setParent(row);
  layout->addWidget(button);
  // Takes the spare width, so the button keeps its natural size.
  layout->addStretch(1);
  return row;
}

}  // namespace

UninstallSection::UninstallSection(UninstallSectionModel::MakeCoordinator make,
                                   OverlayHost& overlay, QWidget* parent)
    : QWidget(parent), model_(std::move(make)), overlay_(overlay) {
  setObjectName(QStringLiteral("uninstallSection"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  section_ = new SettingsSection(qText(UninstallSectionModel::header),
                                 qText(UninstallSectionModel::footerText), this);
  layout->addWidget(section_);
  // A lasting place in the box: refresh() swaps the content inside it and never has to touch the
  // section's own rows. It starts without a parent because addRow() gives it one.
  holder_ = new QWidget();
  auto* holderLayout = new QVBoxLayout(holder_);
  holderLayout->setContentsMargins(0, 0, 0, 0);
  section_->addRow(holder_);
  token_ = model_.addObserver([this] { refresh(); });
  // Builds the first content directly, without waiting for the model to report a change.
  refresh();
}

// The callback captures `this`, so it is removed before the members it uses go away. The model is
// itself a member and still exists while this body runs.
UninstallSection::~UninstallSection() { model_.removeObserver(token_); }

void UninstallSection::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Spontaneous show events come from the window system, for example when a minimised window is
  // restored. Those are skipped, and the model hears of shows made by the program, such as a
  // change of tab.
  if (!event->spontaneous()) model_.appeared();
}

// Appends to rows_, so it may be called only once refresh() has created the current content.
// Unlike a section's status line, the text takes the tint as well as the symbol.
void UninstallSection::addLabel(const UninstallSectionModel::Label& label, TextStyle style,
                                const QString& objectName) {
  auto* line = new QWidget(content_);
  auto* layout = new QHBoxLayout(line);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(6);
  const QColor color = settingsTintColor(label.tint);
  // The symbol is as high as a line of the text's font, so it matches the first line in both the
  // body and the caption style.
  const int side = QFontMetrics(Theme::font(style)).height();
  auto* icon = new QLabel(line);
  icon->setPixmap(Symbols::icon(label.symbol, color).pixmap(side, side));
  layout->addWidget(icon, 0, Qt::AlignTop);
  auto* text = new QLabel(qText(label.text), line);
  text->setObjectName(objectName);
  text->setFont(Theme::font(style));
  text->setWordWrap(true);
  setTextColor(text, color);
  layout->addWidget(text, 1);
  rows_->addWidget(line);
}

void UninstallSection::addCaption(const std::string& text, const QString& objectName) {
  auto* label = new QLabel(qText(text), content_);
  label->setObjectName(objectName);
  label->setFont(Theme::font(TextStyle::caption));
  label->setWordWrap(true);
  setTextColor(label, Theme::color(ColorRole::secondaryText));
  rows_->addWidget(label);
}

void UninstallSection::refresh() {
  // The content of the last phase goes once the click that changed the phase is over; the new
  // one is built whole and shown at once.
  if (content_) {
    // deleteLater() leaves the old content alive until control returns to the event loop, so it is
    // hidden and taken out of the layout first; otherwise old and new would share the holder for a
    // while. Deleting it at once could destroy a button still emitting the click that led here.
    content_->hide();
    holder_->layout()->removeWidget(content_);
    content_->deleteLater();
  }
  content_ = new QWidget(holder_);
  content_->setObjectName(QStringLiteral("uninstallContent"));
  rows_ = new QVBoxLayout(content_);
  rows_->setContentsMargins(0, 0, 0, 0);
  rows_->setSpacing(8);
  holder_->layout()->addWidget(content_);
  const auto contents = model_.contents();
  // Only the presence of a footer in the snapshot counts here: the label keeps the text set in the
  // constructor and is shown or hidden.
  if (auto* footer = section_->footerLabel()) footer->setVisible(contents.footer.has_value());

  if (contents.nothingConnected) {
    addLabel(*contents.nothingConnected, TextStyle::body, QStringLiteral("nothingConnected"));
  }
  // These rows sit in the content's own column, where the section adds no dividers, so each value
  // row brings its hairline. With both values present the column reads row, line, row, line, and
  // then whatever follows. The value label is made without a parent because LabeledRow adopts it.
  const auto addValueRow = [this](std::string_view title, const std::string& names,
                                  const QString& objectName) {
    auto* value = new QLabel(qText(names));
    value->setObjectName(objectName);
    value->setWordWrap(true);
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setTextColor(value, Theme::color(ColorRole::secondaryText));
    rows_->addWidget(new LabeledRow(qText(title), value, content_));
    rows_->addWidget(hairline(content_));
  };
  if (contents.connected) {
    addValueRow(UninstallSectionModel::connectedTitle, *contents.connected,
                QStringLiteral("connectedClients"));
  }
  if (contents.injectedInto) {
    addValueRow(UninstallSectionModel::injectedTitle, *contents.injectedInto,
                QStringLiteral("injectedTargets"));
  }
  if (contents.showsDisconnect) {
    auto* button = borderedButton(UninstallSectionModel::disconnectTitle,
                                  QStringLiteral("disconnectAll"), content_);
    // Nothing is disconnected by this click; the model is called from the sheet's confirm action.
    connect(button, &QPushButton::clicked, this, [this] { confirm(); });
    rows_->addWidget(buttonRow(button, content_));
  }
  if (contents.showsProgress) {
    auto* row = new QWidget(content_);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto* progress = new QProgressBar(row);
    // An empty range makes Qt show a busy indicator instead of a percentage; the snapshot carries
    // a flag for the run, not an amount done.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setFixedSize(16, 16);
    layout->addWidget(progress);
    auto* text = new QLabel(qText(UninstallSectionModel::runningText), row);
    text->setObjectName(QStringLiteral("disconnecting"));
    setTextColor(text, Theme::color(ColorRole::secondaryText));
    layout->addWidget(text, 1);
    rows_->addWidget(row);
  }
  if (contents.outcome) addLabel(*contents.outcome, TextStyle::body, QStringLiteral("outcome"));
  // Notes share one object name, and so do errors, so a lookup for a single child finds just one
  // of them.
  for (const auto& note : contents.notes) addCaption(note, QStringLiteral("reportNote"));
  for (const auto& error : contents.errors) {
    addLabel(error, TextStyle::caption, QStringLiteral("reportError"));
  }
  if (contents.showsDone) {
    auto* button =
        borderedButton(UninstallSectionModel::doneTitle, QStringLiteral("uninstallDone"), content_);
    connect(button, &QPushButton::clicked, this, [this] { model_.done(); });
    rows_->addWidget(buttonRow(button, content_));
  }
  // Qt does not show a child at once when it is added to a parent already visible, so the finished
  // content is shown explicitly.
  content_->show();
}

// The sheet belongs to the overlay host and may outlast this section, which goes when the window
// rebuilds its tabs. Its action therefore holds a QPointer, which turns null on deletion, and the
// message is read beforehand and copied.
void UninstallSection::confirm() {
  QPointer<UninstallSection> self(this);
  const QString message = qText(model_.confirmationMessage());
  overlay_.present([self, message](OverlayHost::Dismiss dismiss) {
    auto* sheet = new AlertSheet(qText(UninstallSectionModel::confirmTitle), message,
                                 {{qText(UninstallSectionModel::cancelAction),
                                   QStringLiteral("cancelUninstall"), dismiss, true},
                                  {qText(UninstallSectionModel::confirmAction),
                                   QStringLiteral("confirmUninstall"), [self, dismiss] {
                                     // The sheet closes before the run starts. The settings window
                                     // holds a rebuild back while a sheet shows, and that rebuild
                                     // deletes this section, so `self` is tested after dismiss()
                                     // and not before.
                                     dismiss();
                                     if (self) self->model_.disconnect();
                                   }}});
    sheet->setObjectName(QStringLiteral("uninstallConfirmation"));
    // The button is looked up by the object name given to the confirm action above, so the two
    // strings must stay the same.
    applyButtonLook(sheet->findChild<QPushButton*>(QStringLiteral("confirmUninstall")),
                    ButtonLook::bordered, true);
    return sheet;
  });
}

}  // namespace varno
