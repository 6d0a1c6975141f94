/*
 * Shows one server's details and controls and keeps them in step with a shared model. The
 * constructor builds the fixed widgets once, adds an observer to the model and ends with a first
 * `refresh`. After that a control hands the user's choice to the model, and the observer's
 * `refresh` reads the model back into the widgets; the header, the callouts and the tool rows are
 * torn down and built again on the way. The test-call sheet lives on an overlay outside this
 * widget, so it is tracked separately and closed when another server is set, when the inspector is
 * hidden and when it is destroyed.
 */
#include "Views/Servers/ServerInspector.hpp"

#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

#include "Managers/Registry/ServerCatalog.hpp"
#include "Views/Components/Hairline.hpp"
#include "Views/Components/InspectorActionBar.hpp"
#include "Views/Components/InspectorBoxes.hpp"
#include "Views/Components/InspectorContentShell.hpp"
#include "Views/Components/InspectorHeaders.hpp"
#include "Views/Components/InspectorScaffold.hpp"
#include "Views/Components/InspectorSwitchRow.hpp"
#include "Views/Components/InspectorTextStyles.hpp"
#include "Views/Components/QtText.hpp"
#include "Views/Components/SegmentedControl.hpp"
#include "Views/Components/Symbols.hpp"
#include "Views/Components/TagChip.hpp"
#include "Views/Components/Theme.hpp"
#include "Views/Components/ToggleSwitch.hpp"
#include "Views/Servers/AdoptionAlert.hpp"
#include "Views/Servers/ServersTintColor.hpp"
#include "Views/Servers/TestCallSheet.hpp"
#include "Views/Shell/OverlayHost.hpp"

namespace varno {
namespace {

// The layout is a QVBoxLayout in every case; the casts in the constructor rely on that.
QWidget* serverInspectorColumn(QWidget* parent, int spacing = 8) {
  auto* column = new QWidget(parent);
  auto* layout = new QVBoxLayout(column);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(spacing);
  return column;
}

// Empties a column before it is filled again. `takeAt` hands over the item and returns null once
// the layout is empty, so the widget and its item are both deleted here. It suits holders whose
// widgets sit directly in the layout: widgets inside a nested layout would stay behind as children
// of the holder.
void serverInspectorClear(QWidget* holder) {
  while (auto* item = holder->layout()->takeAt(0)) {
    delete item->widget();
    delete item;
  }
}

QLabel* serverInspectorCaption(QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setFont(Theme::font(TextStyle::caption));
  setTextColor(label, Theme::color(ColorRole::secondaryText));
  label->setWordWrap(true);
  return label;
}

}  // namespace

ServerInspector::ServerInspector(Services services, const MCPServer& server,
                                 std::function<void()> onRemove, QWidget* parent)
    : QWidget(parent), services_(std::move(services)), onRemove_(std::move(onRemove)) {
  setObjectName(QStringLiteral("serverInspector"));
  // Reads `services_` because the parameter has already been moved from. The model is shared since
  // the test-call sheet is given it too.
  model_ = std::make_shared<ServerInspectorModel>(
      services_.servers, services_.catalog, services_.dispatcher, services_.home, services_.work);
  // The server is set before the observer is added, so no notification can reach `refresh` while
  // the widgets it writes to do not exist yet.
  model_->setServer(server);

  header_ = serverInspectorColumn(this, 0);
  auto* bottom = serverInspectorColumn(this);
  note_ = serverInspectorCaption(bottom);
  note_->setObjectName(QStringLiteral("refreshNote"));
  bottom->layout()->addWidget(note_);
  auto* remove = new InspectorActionButton(qText(ServerInspectorModel::removeTitle),
                                           std::string(ServerInspectorModel::removeSymbol),
                                           InspectorActionButton::Kind::destructive, true, [this] {
                                             // The button only calls the owner's callback; with
                                             // none set, a click does nothing.
                                             if (onRemove_) onRemove_();
                                           });
  remove->setObjectName(QStringLiteral("removeServer"));
  auto* trailing = new QWidget(bottom);
  auto* trailingRow = new QHBoxLayout(trailing);
  trailingRow->setContentsMargins(0, 0, 0, 0);
  trailingRow->setSpacing(8);
  test_ = new InspectorActionButton(
      qText(ServerInspectorModel::testTitle), std::string(ServerInspectorModel::testSymbol),
      InspectorActionButton::Kind::secondary, false, [this] { openTestCall(); });
  test_->setObjectName(QStringLiteral("testServer"));
  trailingRow->addWidget(test_);
  refreshButton_ = new InspectorActionButton(
      QStringLiteral("Refresh"), std::string(ServerInspectorModel::refreshSymbol),
      InspectorActionButton::Kind::secondary, true, [this] { model_->refreshTools(); });
  refreshButton_->setObjectName(QStringLiteral("refreshServer"));
  trailingRow->addWidget(refreshButton_);
  bottom->layout()->addWidget(new InspectorActionBar(remove, trailing, bottom));

  auto* scaffold = new InspectorScaffold(header_, bottom, true, this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(scaffold);

  // Details: where it runs, the variant note, the Active switch.
  auto* content = serverInspectorColumn(scaffold->body(), 14);
  auto* details = serverInspectorColumn(content);
  auto* where = new QHBoxLayout();
  where->setSpacing(6);
  detailsSymbol_ = new QLabel(details);
  where->addWidget(detailsSymbol_, 0, Qt::AlignTop);
  details_ = new QLabel(details);
  details_->setObjectName(QStringLiteral("serverDetails"));
  // A command line is never read as markup, which could hide part of it.
  details_->setTextFormat(Qt::PlainText);
  applyInspectorMonospacedValue(details_);
  setTextColor(details_, Theme::color(ColorRole::secondaryText));
  details_->setWordWrap(true);
  where->addWidget(details_, 1);
  // `QWidget::layout` returns a plain QLayout, which has no `addLayout`; the cast holds because
  // `serverInspectorColumn` made this one.
  static_cast<QVBoxLayout*>(details->layout())->addLayout(where);
  environment_ = serverInspectorCaption(details);
  environment_->setObjectName(QStringLiteral("environmentNote"));
  details->layout()->addWidget(environment_);
  // Where a local server runs, and the folder the user may choose for it.
  startFolder_ = serverInspectorCaption(details);
  startFolder_->setObjectName(QStringLiteral("startFolder"));
  // It names the entry's folder and words as written, never read as markup.
  startFolder_->setTextFormat(Qt::PlainText);
  details->layout()->addWidget(startFolder_);
  startFolderField_ = new QLineEdit(details);
  startFolderField_->setObjectName(QStringLiteral("startFolderField"));
  startFolderField_->setPlaceholderText(qText(ServerInspectorModel::chosenFolderPlaceholder));
  startFolderField_->setAccessibleName(qText(ServerInspectorModel::chosenFolderPlaceholder));
  // The folder reaches the model when editing ends, with Return or on losing focus, not at each
  // keystroke.
  connect(startFolderField_, &QLineEdit::editingFinished, this,
          [this] { model_->setChosenFolder(startFolderField_->text().toStdString()); });
  details->layout()->addWidget(startFolderField_);
  startFolderNote_ = serverInspectorCaption(details);
  startFolderNote_->setObjectName(QStringLiteral("startFolderNote"));
  details->layout()->addWidget(startFolderNote_);
  variant_ = serverInspectorColumn(details, 0);
  details->layout()->addWidget(variant_);
  // The row hands its switch back through `active_`, so this has to come before anything that uses
  // the pointer.
  details->layout()->addWidget(
      inspectorSwitchRow(qText(ServerInspectorModel::activeTitle), details, &active_, 4));
  active_->setObjectName(QStringLiteral("inspectorActive"));
  // `clicked` comes from the user and not from `setChecked`, so when `refresh` sets the switch it
  // does not call back into the model.
  connect(active_, &QAbstractButton::clicked, this, [this](bool checked) {
    const auto adoption = model_->setActive(checked);
    // No adoption means there is nothing to confirm. Otherwise the click has already flipped the
    // switch, and it is put back to the model's state until the user answers.
    if (!adoption) return;
    // Not switched on until the user confirmed what it lets agents run.
    active_->setChecked(model_->server().isActive);
    // With no overlay to ask on, the switch simply stays where the model has it.
    OverlayHost* overlay = services_.overlay ? services_.overlay() : nullptr;
    if (!overlay) return;
    // The alert can outlast this inspector, so its callback holds a guarded pointer, which turns
    // null when the widget is destroyed, and a copy of the name.
    QPointer<ServerInspector> self(this);
    const std::string name = model_->server().name;
    presentAdoptionAlert(*overlay, *adoption, [self, name] {
      // Confirmed for the server it named, not whichever is shown by then.
      if (self && self->model_->server().name == name) self->model_->confirmSwitchOn();
    });
  });
  content->layout()->addWidget(details);
  content->layout()->addWidget(hairline(content));

  // Exposure.
  auto* exposure = serverInspectorColumn(content);
  auto* exposureTitle = new QLabel(qText(ServerInspectorModel::exposureHeader), exposure);
  applyInspectorSectionHeader(exposureTitle);
  exposure->layout()->addWidget(exposureTitle);
  exposure_ = new SegmentedControl(
      {{qText(ServerInspectorModel::routedTitle), {}, QStringLiteral("inspectorRouted")},
       {qText(ServerInspectorModel::directTitle), {}, QStringLiteral("inspectorDirect")}},
      exposure);
  exposure_->setObjectName(QStringLiteral("inspectorExposure"));
  exposure_->setAccessibleName(qText(ServerInspectorModel::exposureHeader));
  // Segment 0 is routed and 1 is direct, in the order the segments are listed above; `refresh`
  // maps the model back with the same numbers.
  exposure_->setOnChanged(
      [this](int index) { model_->setExposure(index == 1 ? "direct" : "routed"); });
  static_cast<QVBoxLayout*>(exposure->layout())->addWidget(exposure_, 0, Qt::AlignLeft);
  explanation_ = serverInspectorCaption(exposure);
  explanation_->setObjectName(QStringLiteral("exposureExplanation"));
  exposure->layout()->addWidget(explanation_);
  content->layout()->addWidget(exposure);
  content->layout()->addWidget(hairline(content));

  // Tools.
  auto* toolsSection = serverInspectorColumn(content);
  auto* toolsHeader = new QHBoxLayout();
  auto* toolsTitle = new QLabel(qText(ServerInspectorModel::toolsHeader), toolsSection);
  applyInspectorSectionHeader(toolsTitle);
  toolsHeader->addWidget(toolsTitle);
  toolsHeader->addStretch(1);
  toolCount_ = serverInspectorCaption(toolsSection);
  toolCount_->setObjectName(QStringLiteral("toolCount"));
  // Captions wrap by default; the count shares a line with the title and must stay in one piece.
  toolCount_->setWordWrap(false);
  toolsHeader->addWidget(toolCount_);
  static_cast<QVBoxLayout*>(toolsSection->layout())->addLayout(toolsHeader);
  tools_ = serverInspectorColumn(toolsSection, 4);
  tools_->setObjectName(QStringLiteral("toolList"));
  toolsSection->layout()->addWidget(tools_);
  content->layout()->addWidget(toolsSection);
  scaffold->body()->addWidget(content);

  // Added last, because `refresh` touches every widget built above. The direct call after it fills
  // them for the first server without waiting for a change.
  token_ = model_->addObserver([this] { refresh(); });
  refresh();
}

ServerInspector::~ServerInspector() {
  // The observer captures `this`, and the shared model may live on in the sheet, so it must be
  // removed before the widget goes.
  model_->removeObserver(token_);
  closeTestCall();
}

// Servers are told apart by name. New data for the server already shown keeps an open test call; a
// different name closes it before the model moves on.
void ServerInspector::setServer(const MCPServer& server) {
  // Another server's test call does not stay open over this one.
  if (server.name != model_->server().name) closeTestCall();
  model_->setServer(server);
}

void ServerInspector::openTestCall() {
  // Also reachable without the button, so the model's condition is checked again here. Both a
  // missing overlay function and a null host make the call do nothing.
  if (!model_->testEnabled() || !services_.overlay) return;
  auto* overlay = services_.overlay();
  if (!overlay) return;
  // Host and sheet are remembered so that `closeTestCall` can later tell whether this inspector's
  // sheet is still the one on show.
  sheetHost_ = overlay;
  overlay->present([this](OverlayHost::Dismiss dismiss) {
    auto* sheet = new TestCallSheet(model_, std::move(dismiss));
    sheet_ = sheet;
    return sheet;
  });
}

void ServerInspector::closeTestCall() {
  // Both pointers turn null when their objects are destroyed, so this may be called at any time
  // and more than once. Comparing the content keeps it from dismissing something else that the
  // same overlay has come to show.
  if (sheet_ && sheetHost_ && sheetHost_->content() == sheet_) sheetHost_->dismiss();
}

// A spontaneous hide comes from the window system, for example when the window is minimized; the
// sheet stays open through that.
void ServerInspector::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  // The column stopped showing this server (another kind, the empty state, the column closed).
  if (!event->spontaneous()) closeTestCall();
}

// Builds the header again only when its name, icon, subtitle or place tag changed, since `refresh`
// runs at every model change. The four are joined by line breaks into one key: a server "git" with
// no icon and no subtitle gives "git", three line breaks and the tag. The key is never empty, so
// the first call always builds.
void ServerInspector::rebuildHeader() {
  const auto icon = model_->iconURL();
  const auto subtitle = model_->subtitle();
  const std::string key = model_->server().name + '\n' + icon.value_or("") + '\n' +
                          subtitle.value_or("") + '\n' + std::string(model_->placeTag());
  if (key == headerFor_) return;
  headerFor_ = key;
  serverInspectorClear(header_);
  auto* tag = new TagChip(qText(model_->placeTag()), serversColor(model_->placeTint()),
                          std::nullopt, TagChip::Size::mini);
  tag->setObjectName(QStringLiteral("placeTag"));
  std::optional<QString> shownSubtitle;
  if (subtitle) shownSubtitle = QString::fromStdString(*subtitle);
  auto* header = new InspectorIconHeader(
      services_.imageCache, icon, std::string(model_->fallbackSymbol()),
      QString::fromStdString(model_->server().name), shownSubtitle, 28, tag, header_);
  header->setObjectName(QStringLiteral("serverHeader"));
  header_->layout()->addWidget(header);
  // A child added to a parent that is already on screen starts out hidden, so it is shown
  // explicitly; the other rebuilt parts do the same.
  header->show();
}

// Starts from an empty list each time. With no tools a single callout says why and the method ends
// there, so the switched-off caption can only appear below listed tools.
void ServerInspector::rebuildTools() {
  serverInspectorClear(tools_);
  const auto tools = model_->tools();
  if (tools.empty()) {
    const auto callout = model_->discoveryCallout();
    auto* box =
        new InspectorCallout(QString::fromStdString(callout.text), std::string(callout.symbol),
                             serversColor(callout.tint), callout.prominent, tools_);
    box->setObjectName(QStringLiteral("discoveryCallout"));
    tools_->layout()->addWidget(box);
    box->show();
    return;
  }
  const QFont name = serversMonospaced(TextStyle::callout);
  for (const auto& tool : tools) {
    auto* row = serverInspectorColumn(tools_, 2);
    row->setObjectName(QStringLiteral("toolRow"));
    row->layout()->setContentsMargins(0, 2, 0, 2);
    auto* title = new QLabel(QString::fromStdString(tool.name), row);
    title->setFont(name);
    title->setWordWrap(true);
    row->layout()->addWidget(title);
    if (!tool.description.empty()) {
      auto* description = serverInspectorCaption(row);
      // At most two lines: the whole text stays in the tooltip.
      const QFontMetrics metrics(description->font());
      // The budget is 2 * 260 = 520 pixels for the whole text, measured in the caption's own font:
      // a description 400 pixels wide stays whole, one of 900 is cut with an ellipsis.
      description->setText(
          metrics.elidedText(QString::fromStdString(tool.description), Qt::ElideRight, 2 * 260));
      description->setToolTip(QString::fromStdString(tool.description));
      row->layout()->addWidget(description);
    }
    tools_->layout()->addWidget(row);
    row->show();
  }
  if (const auto off = model_->switchedOffText()) {
    auto* caption = serverInspectorCaption(tools_);
    caption->setObjectName(QStringLiteral("switchedOffTools"));
    caption->setText(QString::fromStdString(*off));
    caption->setWordWrap(true);
    tools_->layout()->addWidget(caption);
    caption->show();
  }
}

// Reads the whole shown state from the model again rather than tracking what changed, so it can be
// called at any time once the constructor has built the widgets.
void ServerInspector::refresh() {
  rebuildHeader();
  detailsSymbol_->setPixmap(
      Symbols::icon(model_->detailsSymbol(), ColorRole::secondaryText).pixmap(12, 12));
  details_->setText(QString::fromStdString(model_->detailsText()));
  const std::optional<std::string> environment = model_->environmentNote();
  // A missing note both clears and hides its label, so it leaves no gap in the column. The folder
  // lines and the refresh note below work the same way.
  environment_->setText(QString::fromStdString(environment.value_or("")));
  environment_->setVisible(environment.has_value());
  const std::optional<std::string> startFolder = model_->startFolderText();
  startFolder_->setText(QString::fromStdString(startFolder.value_or("")));
  startFolder_->setVisible(startFolder.has_value());
  startFolderField_->setVisible(startFolder.has_value());
  // While the user is typing, a model change must not replace the unfinished text.
  if (!startFolderField_->hasFocus()) {
    startFolderField_->setText(QString::fromStdString(model_->chosenFolder()));
  }
  // Asked for only when there is a start folder, so the note never shows without the field it
  // belongs to.
  const std::optional<std::string> folderNote =
      startFolder ? model_->chosenFolderNote() : std::nullopt;
  startFolderNote_->setText(QString::fromStdString(folderNote.value_or("")));
  startFolderNote_->setVisible(folderNote.has_value());
  // The column may hold two callouts, the agent mark above the variant note, or none.
  serverInspectorClear(variant_);
  if (const auto mark = model_->agentMarkCallout()) {
    auto* callout =
        new InspectorCallout(QString::fromStdString(mark->text), std::string(mark->symbol),
                             serversColor(mark->tint), mark->prominent, variant_);
    callout->setObjectName(QStringLiteral("agentMark"));
    variant_->layout()->addWidget(callout);
    callout->show();
  }
  if (const auto note = model_->variantNote()) {
    auto* callout = new InspectorCallout(QString::fromStdString(*note),
                                         std::string(ServerInspectorModel::variantSymbol),
                                         serversColor(ServersTint::purple), true, variant_);
    callout->setObjectName(QStringLiteral("variantNote"));
    variant_->layout()->addWidget(callout);
    callout->show();
  }
  // Also undoes a click that the model did not take over, as the switch always follows the model
  // here.
  active_->setChecked(model_->server().isActive);
  exposure_->setCurrentIndex(model_->isDirect() ? 1 : 0);
  explanation_->setText(qText(model_->exposureExplanation()));
  toolCount_->setText(QString::fromStdString(model_->toolCountText()));
  rebuildTools();
  note_->setText(QString::fromStdString(model_->refreshNote().value_or("")));
  note_->setVisible(model_->refreshNote().has_value());
  test_->setEnabled(model_->testEnabled());
  refreshButton_->setText(qText(model_->refreshTitle()));
  refreshButton_->setEnabled(model_->refreshEnabled());
}

}  // namespace varno
