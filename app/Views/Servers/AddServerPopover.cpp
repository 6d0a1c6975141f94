/*
 * Builds the form for adding a server and keeps it in step with its model. Each edit or click
 * writes to the model and then calls refresh, which copies the model's whole state back to the
 * widgets: texts, notes, visible groups, variable rows and enabled buttons. To keep that from
 * looping, refresh changes a text only where it differs and with the widget's signals blocked. The
 * variable rows are matched to the model's fields by id when they are built and by position
 * afterwards. A successful add, or Cancel, ends in the dismiss callback.
 */
#include "Views/Servers/AddServerPopover.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

#include "Views/Components/ButtonStyles.hpp"
#include "Views/Components/InspectorTextStyles.hpp"
#include "Views/Components/QtText.hpp"
#include "Views/Components/SegmentedControl.hpp"
#include "Views/Components/Symbols.hpp"
#include "Views/Components/Theme.hpp"
#include "Views/Servers/ServersTintColor.hpp"
#include "Views/Shell/OverlayHost.hpp"

namespace varno {
namespace {

constexpr int kPadding = 16;
// The form's outline lies inside its rectangle, so the padding inside it is one less.
constexpr int kBorder = 1;
// Every block of the column is this wide, so the form is exactly formWidth with its padding.
constexpr int kInnerWidth = AddServerModel::formWidth - 2 * kPadding;
// The field area has a fixed size, so switching the mode or adding rows makes it scroll and leaves
// the form's height alone.
constexpr int kScrollWidth = 360;
constexpr int kScrollHeight = 230;
constexpr int kRowNameWidth = 120;
constexpr int kPasteHeight = 84;

// Makes a wrapping note. Plain text format matters because some notes carry messages made at run
// time: Qt would otherwise render text that looks like markup instead of showing it as written.
QLabel* addServerNote(TextStyle style, ServersTint tint, const char* name, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setTextFormat(Qt::PlainText);
  label->setFont(Theme::font(style));
  label->setWordWrap(true);
  setTextColor(label, serversColor(tint));
  return label;
}

// The label given here is only the accessible name; the visible one comes from addServerGroup. The
// variable rows have no visible label, so they pass their placeholder for both.
QLineEdit* addServerField(const char* name, std::string_view label, std::string_view placeholder,
                          QWidget* parent) {
  auto* field = new QLineEdit(parent);
  field->setObjectName(QString::fromLatin1(name));
  field->setPlaceholderText(qText(placeholder));
  field->setAccessibleName(qText(label));
  return field;
}

QLabel* addServerGroupLabel(std::string_view text, QWidget* parent) {
  auto* label = new QLabel(qText(text), parent);
  QFont font = Theme::font(TextStyle::caption);
  font.setWeight(QFont::DemiBold);
  label->setFont(font);
  setTextColor(label, serversColor(ServersTint::secondary));
  return label;
}

// A labelled group: the label, 3 apart from its control.
QVBoxLayout* addServerGroup(std::string_view label, QWidget* control, QVBoxLayout* into) {
  // The label gets the control's parent, so the control must have one already. The group is
  // returned so that a caller can add notes under the control, as the name field does.
  auto* group = new QVBoxLayout();
  group->setSpacing(3);
  group->addWidget(addServerGroupLabel(label, control->parentWidget()));
  group->addWidget(control);
  into->addLayout(group);
  return group;
}

// Strong focus lets both the Tab key and a click reach the button.
QToolButton* addServerIconButton(const char* name, std::string_view symbol, const QColor& tint,
                                 QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setAutoRaise(true);
  button->setIcon(Symbols::icon(symbol, tint));
  button->setFocusPolicy(Qt::StrongFocus);
  return button;
}

// Sets a field's text only when it differs, so typing keeps its cursor and no edit echoes back.
void addServerSync(QLineEdit* field, const std::string& text) {
  const QString wanted = QString::fromStdString(text);
  if (field->text() == wanted) return;
  // setText emits textChanged, whose handler would write to the model and call refresh again from
  // inside refresh. The block ends with this function.
  const QSignalBlocker blocker(field);
  field->setText(wanted);
}

}  // namespace

AddServerPopover::AddServerPopover(MCPServerManager& servers, VaultManager& vault,
                                   std::function<void()> dismiss, QWidget* parent,
                                   const UserDefaults* defaults, HandOverSecrets handOver)
    : QFrame(parent), model_(servers, vault, defaults), dismiss_(std::move(dismiss)) {
  // Only passed on: the form itself does not call it.
  model_.handOver = std::move(handOver);
  setObjectName(QStringLiteral("addServerPopover"));
  // The style rule selects on this property. A plain QFrame selector would also match the labels
  // and the scroll area, as those classes derive from QFrame, and draw a border around each.
  setProperty("addServerPopover", true);
  setStyleSheet(QStringLiteral("QFrame[addServerPopover=\"true\"] { background: %1; border: 1px "
                               "solid %2; border-radius: 12px; }")
                    .arg(Theme::css(Theme::color(ColorRole::controlBackground)),
                         Theme::css(Theme::color(ColorRole::separator))));
  auto* layout = new QVBoxLayout(this);
  // 16 less the 1 pixel border gives margins of 15, so the content starts 16 from the form's edge.
  layout->setContentsMargins(kPadding - kBorder, kPadding - kBorder, kPadding - kBorder,
                             kPadding - kBorder);
  layout->setSpacing(14);
  // Ties the form's size to its layout, so it grows and shrinks by itself as the paste area and
  // the error note come and go.
  layout->setSizeConstraint(QLayout::SetFixedSize);

  auto* title = new QLabel(qText(AddServerModel::title), this);
  title->setObjectName(QStringLiteral("addServerTitle"));
  title->setFont(Theme::font(TextStyle::headline));
  layout->addWidget(title);

  // The paste area, folded away until asked for.
  auto* paste = new QVBoxLayout();
  paste->setSpacing(6);
  pasteToggle_ = new QPushButton(this);
  pasteToggle_->setObjectName(QStringLiteral("pasteToggle"));
  pasteToggle_->setFlat(true);
  pasteToggle_->setFont(Theme::font(TextStyle::caption));
  pasteToggle_->setIcon(Symbols::icon(AddServerModel::pasteSymbol, ColorRole::accent));
  pasteToggle_->setStyleSheet(QStringLiteral("QPushButton { border: none; text-align: left; "
                                             "padding: 0px; color: %1; }")
                                  .arg(Theme::css(Theme::color(ColorRole::accent))));
  // refresh comes before the focus, because it is what makes the paste area visible.
  connect(pasteToggle_, &QPushButton::clicked, this, [this] {
    model_.showPaste = !model_.showPaste;
    refresh();
    if (model_.showPaste) pasteEditor_->setFocus(Qt::TabFocusReason);
  });
  paste->addWidget(pasteToggle_, 0, Qt::AlignLeft);
  pasteArea_ = new QWidget(this);
  pasteArea_->setFixedWidth(kInnerWidth);
  auto* pasteColumn = new QVBoxLayout(pasteArea_);
  pasteColumn->setContentsMargins(0, 0, 0, 0);
  pasteColumn->setSpacing(6);
  pasteEditor_ = new QPlainTextEdit(pasteArea_);
  pasteEditor_->setObjectName(QStringLiteral("pasteEditor"));
  pasteEditor_->setFont(serversMonospaced(TextStyle::caption));
  pasteEditor_->setFixedHeight(kPasteHeight);
  // Tab moves on to the next control instead of typing a tab character, so the keyboard can leave
  // the editor.
  pasteEditor_->setTabChangesFocus(true);
  pasteEditor_->setAccessibleName(QStringLiteral("Pasted configuration"));
  pasteEditor_->setStyleSheet(
      QStringLiteral("QPlainTextEdit { border: 1px solid %1; border-radius: 6px; }")
          .arg(Theme::css(Theme::color(ColorRole::separator))));
  // By the time refresh compares the texts, the model already holds what was typed, so the editor
  // is not set again and keeps its cursor. The refresh is needed for the parse button, which
  // depends on the pasted text.
  connect(pasteEditor_, &QPlainTextEdit::textChanged, this, [this] {
    model_.pasteText = pasteEditor_->toPlainText().toStdString();
    refresh();
  });
  pasteColumn->addWidget(pasteEditor_);
  auto* hint = addServerNote(TextStyle::caption2, ServersTint::tertiary, "pasteHint", pasteArea_);
  hint->setText(qText(AddServerModel::pasteHint));
  pasteColumn->addWidget(hint);
  pasteError_ = addServerNote(TextStyle::caption2, ServersTint::red, "pasteError", pasteArea_);
  pasteColumn->addWidget(pasteError_);
  // "&" would mark a mnemonic: doubled, it shows as itself.
  parseButton_ = new QPushButton(
      qText(AddServerModel::parseTitle).replace(QLatin1Char('&'), QStringLiteral("&&")),
      pasteArea_);
  parseButton_->setObjectName(QStringLiteral("parseButton"));
  parseButton_->setFont(Theme::font(TextStyle::caption));
  applyButtonLook(parseButton_, ButtonLook::bordered);
  // The result is not looked at here. Whatever the parse changed in the model, be it fields, rows
  // or an error, reaches the widgets through refresh.
  connect(parseButton_, &QPushButton::clicked, this, [this] {
    model_.parsePaste();
    refresh();
  });
  pasteColumn->addWidget(parseButton_, 0, Qt::AlignLeft);
  paste->addWidget(pasteArea_);
  layout->addLayout(paste);

  modePicker_ =
      new SegmentedControl({{qText(AddServerModel::modeLabel(AddServerModel::Mode::local)),
                             {},
                             QStringLiteral("mode.Local")},
                            {qText(AddServerModel::modeLabel(AddServerModel::Mode::remote)),
                             {},
                             QStringLiteral("mode.Remote")}},
                           this);
  modePicker_->setObjectName(QStringLiteral("modePicker"));
  modePicker_->setAccessibleName(QStringLiteral("Kind of server"));
  // Index 0 is local and 1 is remote, in the order of the segments above; refresh maps the mode
  // back the same way. All three places must change together.
  modePicker_->setOnChanged([this](int index) {
    model_.mode = index == 1 ? AddServerModel::Mode::remote : AddServerModel::Mode::local;
    refresh();
  });
  layout->addWidget(modePicker_, 0, Qt::AlignHCenter);

  auto* scroll = new QScrollArea(this);
  scroll->setObjectName(QStringLiteral("addServerFields"));
  scroll->setFixedSize(kScrollWidth, kScrollHeight);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The fields take the focus, not the area around them, which would carry the focus mark.
  scroll->setFocusPolicy(Qt::NoFocus);
  // The fields lie on the form's own background.
  scroll->viewport()->setAutoFillBackground(false);
  auto* fields = new QWidget(scroll);
  fields->setObjectName(QStringLiteral("addServerFieldsContent"));
  auto* column = new QVBoxLayout(fields);
  // Room on the right for the scroll bar, so it never covers a field.
  column->setContentsMargins(0, 2, 14, 2);
  column->setSpacing(12);

  nameField_ = addServerField("serverNameField", AddServerModel::nameLabel,
                              AddServerModel::namePlaceholder, fields);
  // Two notes follow the field in this group, and refresh hides each one the model has no text
  // for.
  auto* nameGroup = addServerGroup(AddServerModel::nameLabel, nameField_, column);
  nameWarning_ = addServerNote(TextStyle::caption2, ServersTint::red, "nameWarning", fields);
  nameGroup->addWidget(nameWarning_);
  namespaceNote_ =
      addServerNote(TextStyle::caption2, ServersTint::secondary, "namespaceNote", fields);
  nameGroup->addWidget(namespaceNote_);

  // The local and remote groups sit in the same column and refresh shows one of them. The model
  // keeps their texts apart, so a command typed before switching to remote is still there after
  // switching back.
  localGroup_ = new QWidget(fields);
  auto* local = new QVBoxLayout(localGroup_);
  local->setContentsMargins(0, 0, 0, 0);
  local->setSpacing(12);
  commandField_ = addServerField("commandField", AddServerModel::commandLabel,
                                 AddServerModel::commandPlaceholder, localGroup_);
  addServerGroup(AddServerModel::commandLabel, commandField_, local);
  argumentsField_ = addServerField("argumentsField", AddServerModel::argumentsLabel,
                                   AddServerModel::argumentsPlaceholder, localGroup_);
  addServerGroup(AddServerModel::argumentsLabel, argumentsField_, local);
  column->addWidget(localGroup_);

  remoteGroup_ = new QWidget(fields);
  auto* remote = new QVBoxLayout(remoteGroup_);
  remote->setContentsMargins(0, 0, 0, 0);
  remote->setSpacing(12);
  urlField_ = addServerField("urlField", AddServerModel::urlLabel, AddServerModel::urlPlaceholder,
                             remoteGroup_);
  addServerGroup(AddServerModel::urlLabel, urlField_, remote);
  auto* warningRow = new QHBoxLayout();
  warningRow->setSpacing(5);
  const QColor orange = serversColor(ServersTint::orange);
  auto* shield = new QLabel(remoteGroup_);
  // The icon is as tall as one line of the warning's font, so at the top of the row it stands
  // level with the first line even when the text wraps.
  const int side = QFontMetrics(Theme::font(TextStyle::caption2)).height();
  shield->setPixmap(Symbols::icon(AddServerModel::remoteWarningSymbol, orange).pixmap(side, side));
  warningRow->addWidget(shield, 0, Qt::AlignTop);
  auto* warning =
      addServerNote(TextStyle::caption2, ServersTint::orange, "remoteWarning", remoteGroup_);
  warning->setText(qText(AddServerModel::remoteWarning));
  warningRow->addWidget(warning, 1);
  remote->addLayout(warningRow);
  column->addWidget(remoteGroup_);

  auto* rowsSection = new QVBoxLayout();
  rowsSection->setSpacing(6);
  auto* header = new QHBoxLayout();
  // Left empty here, as the text comes from the model at each refresh.
  rowsHeader_ = addServerGroupLabel({}, fields);
  rowsHeader_->setObjectName(QStringLiteral("rowsHeader"));
  header->addWidget(rowsHeader_);
  header->addStretch();
  auto* plus = addServerIconButton("addRowButton", AddServerModel::addRowSymbol,
                                   Theme::color(ColorRole::accent), fields);
  // The new row has no widgets until refresh builds them, so its id is kept and looked up in rows_
  // afterwards to put the cursor in its name field.
  connect(plus, &QToolButton::clicked, this, [this] {
    const std::string id = model_.addRow().id;
    refresh();
    for (const auto& row : rows_) {
      if (row.id == id) row.name->setFocus(Qt::OtherFocusReason);
    }
  });
  header->addWidget(plus);
  rowsSection->addLayout(header);
  rowsLayout_ = new QVBoxLayout();
  rowsLayout_->setSpacing(6);
  rowsSection->addLayout(rowsLayout_);
  column->addLayout(rowsSection);
  column->addStretch();
  scroll->setWidget(fields);
  // setWidget fills the widget with the window colour; the form's own shows through instead.
  fields->setAutoFillBackground(false);
  layout->addWidget(scroll, 0, Qt::AlignHCenter);

  addError_ = addServerNote(TextStyle::caption2, ServersTint::red, "addServerError", this);
  addError_->setFixedWidth(kInnerWidth);
  layout->addWidget(addError_);

  auto* footerLine = new QWidget(this);
  footerLine->setFixedWidth(kInnerWidth);
  auto* footer = new QHBoxLayout(footerLine);
  footer->setContentsMargins(0, 0, 0, 0);
  footer->setSpacing(8);
  // The hint and both buttons are created under the form, but adding them to this layout moves
  // them under footerLine.
  footerHint_ = addServerNote(TextStyle::caption2, ServersTint::tertiary, "footerHint", this);
  footer->addWidget(footerHint_, 1);
  auto* cancel = new QPushButton(qText(AddServerModel::cancelTitle), this);
  cancel->setObjectName(QStringLiteral("cancelAddServer"));
  OverlayHost::markCancel(cancel);
  // The callback may take the form down, so nothing follows it in this handler.
  connect(cancel, &QPushButton::clicked, this, [this] {
    if (dismiss_) dismiss_();
  });
  footer->addWidget(cancel);
  addButton_ = new QPushButton(qText(AddServerModel::addTitle), this);
  addButton_->setObjectName(QStringLiteral("confirmAddServer"));
  addButton_->setDefault(true);
  applyGlassProminentButtonStyle(addButton_);
  connect(addButton_, &QPushButton::clicked, this, [this] { add(); });
  footer->addWidget(addButton_);
  layout->addWidget(footerLine);

  // Ties a text field to a string member of the model, so the four fields share one handler. The
  // member pointer says which string an edit goes to.
  const auto edited = [this](QLineEdit* field, std::string AddServerModel::*member) {
    connect(field, &QLineEdit::textChanged, this, [this, field, member] {
      model_.*member = field->text().toStdString();
      refresh();
    });
  };
  edited(nameField_, &AddServerModel::name);
  edited(commandField_, &AddServerModel::command);
  edited(argumentsField_, &AddServerModel::argsText);
  edited(urlField_, &AddServerModel::url);
  // Another program may add a server of this name meanwhile.
  modelToken_ = model_.observers.add([this] { refresh(); });
  // Sets the first texts and hides the notes and the group that do not apply. It touches every
  // widget kept in a member, so it has to come after all of them are made.
  refresh();
}

// The observer captures this and must not remain registered once the form is being destroyed.
AddServerPopover::~AddServerPopover() { model_.observers.remove(modelToken_); }

// Builds the widgets of one variable and also appends them to rows_. rebuildRows calls it in the
// model's order, and refresh relies on rows_ and the model's fields having the same order.
QWidget* AddServerPopover::makeRow(const AddServerModel::VarField& field) {
  auto* line = new QWidget();
  line->setObjectName(QStringLiteral("varRow"));
  auto* row = new QHBoxLayout(line);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(6);
  RowWidgets widgets{field.id, nullptr, nullptr, nullptr};
  widgets.name = addServerField("rowName", AddServerModel::rowNamePlaceholder,
                                AddServerModel::rowNamePlaceholder, line);
  widgets.name->setFixedWidth(kRowNameWidth);
  widgets.name->setFont(serversMonospaced(TextStyle::caption));
  // Set before the signals are connected below, so filling in a new row does not count as an edit.
  widgets.name->setText(QString::fromStdString(field.name));
  row->addWidget(widgets.name);
  widgets.value = addServerField("rowValue", AddServerModel::rowValuePlaceholder,
                                 AddServerModel::rowValuePlaceholder, line);
  widgets.value->setText(QString::fromStdString(field.value));
  row->addWidget(widgets.value, 1);
  // A starting look only: the refresh that has the row built sets the icon, tint and echo mode
  // from the field right afterwards.
  widgets.secret = addServerIconButton("rowSecret", AddServerModel::secretSymbol(false),
                                       serversColor(ServersTint::tertiary), line);
  widgets.secret->setToolTip(qText(AddServerModel::secretHelp));
  widgets.secret->setAccessibleName(qText(AddServerModel::secretHelp));
  row->addWidget(widgets.secret);
  auto* remove = addServerIconButton("rowRemove", AddServerModel::removeRowSymbol,
                                     serversColor(ServersTint::tertiary), line);
  remove->setAccessibleName(QStringLiteral("Remove"));
  row->addWidget(remove);

  // The handlers keep a copy of the id. The field is a reference into the model's list, and both
  // it and its position can change as rows are added or removed.
  const std::string id = field.id;
  connect(widgets.name, &QLineEdit::textChanged, this, [this, id](const QString& text) {
    model_.setRowName(id, text.toStdString());
    refresh();
  });
  connect(widgets.value, &QLineEdit::textChanged, this, [this, id](const QString& text) {
    model_.setRowValue(id, text.toStdString());
    refresh();
  });
  connect(widgets.secret, &QToolButton::clicked, this, [this, id] {
    model_.toggleSecret(id);
    refresh();
  });
  // The refresh after the removal takes away the row this button sits in, while its click is still
  // being handled; rebuildRows allows for that.
  connect(remove, &QToolButton::clicked, this, [this, id] {
    model_.removeRow(id);
    refresh();
  });
  rows_.push_back(widgets);
  return line;
}

void AddServerPopover::rebuildRows() {
  // Compares ids only, in order. Typing in a row leaves them equal, so its widgets and cursor
  // stay. Removing a from a and b leaves b against a, b, and all rows are built again.
  std::vector<std::string> ids;
  for (const auto& field : model_.fields) ids.push_back(field.id);
  std::vector<std::string> shown;
  for (const auto& row : rows_) shown.push_back(row.id);
  if (ids == shown) return;
  // Rows come and go by the plus and minus buttons and by a paste: built anew then, so the
  // widgets always follow the model's order.
  rows_.clear();
  while (QLayoutItem* item = rowsLayout_->takeAt(0)) {
    // Deleted later, not now, because the call may come from a signal of a button inside this very
    // widget, which must survive until its handler returns.
    if (QWidget* widget = item->widget()) widget->deleteLater();
    // takeAt gives up ownership of the item, and deleting the item does not delete its widget, so
    // each is dealt with separately.
    delete item;
  }
  for (const auto& field : model_.fields) rowsLayout_->addWidget(makeRow(field));
}

// Copies the model to the widgets in one pass. It runs after every edit, so a step added here must
// change nothing when the model has not changed, and must not set off another edit.
void AddServerPopover::refresh() {
  const bool local = model_.mode == AddServerModel::Mode::local;
  pasteToggle_->setText(qText(model_.pasteToggleTitle()));
  pasteArea_->setVisible(model_.showPaste);
  // The same guard as addServerSync, for the multi-line editor: setting the text again at each key
  // press would move the cursor and clear the undo history.
  if (pasteEditor_->toPlainText().toStdString() != model_.pasteText) {
    const QSignalBlocker blocker(pasteEditor_);
    pasteEditor_->setPlainText(QString::fromStdString(model_.pasteText));
  }
  // Without an error the note is emptied and hidden, so it takes no room in the column.
  pasteError_->setText(QString::fromStdString(model_.pasteError.value_or("")));
  pasteError_->setVisible(model_.pasteError.has_value());
  parseButton_->setEnabled(model_.canParse());
  modePicker_->setCurrentIndex(local ? 0 : 1);

  addServerSync(nameField_, model_.name);
  addServerSync(commandField_, model_.command);
  addServerSync(argumentsField_, model_.argsText);
  addServerSync(urlField_, model_.url);
  const auto warning = model_.nameWarning();
  nameWarning_->setText(QString::fromStdString(warning.value_or("")));
  nameWarning_->setVisible(warning.has_value());
  const auto joins = model_.namespaceNote();
  namespaceNote_->setText(QString::fromStdString(joins.value_or("")));
  namespaceNote_->setVisible(joins.has_value());
  localGroup_->setVisible(local);
  remoteGroup_->setVisible(!local);

  rowsHeader_->setText(qText(model_.rowsHeader()));
  // Must come before the loop: it gives rows_ one entry per field in the same order, which keeps
  // the index into the model's fields in range.
  rebuildRows();
  for (std::size_t index = 0; index < rows_.size(); ++index) {
    const auto& field = model_.fields[index];
    const auto& row = rows_[index];
    addServerSync(row.name, field.name);
    addServerSync(row.value, field.value);
    // Password mode masks only what is displayed. text() still returns the real value, so
    // comparing and storing work the same for secret rows.
    row.value->setEchoMode(field.isSecret ? QLineEdit::Password : QLineEdit::Normal);
    // Puts the secret state into words for screen readers, as the icon and its tint show it only
    // to the eye.
    row.secret->setAccessibleDescription(field.isSecret ? QStringLiteral("Secret")
                                                        : QStringLiteral("Not secret"));
    row.secret->setIcon(
        Symbols::icon(AddServerModel::secretSymbol(field.isSecret),
                      serversColor(field.isSecret ? ServersTint::orange : ServersTint::tertiary)));
  }

  addError_->setText(QString::fromStdString(model_.errorText().value_or("")));
  addError_->setVisible(model_.errorText().has_value());
  footerHint_->setText(qText(model_.footerHint()));
  addButton_->setEnabled(model_.canAdd());
}

void AddServerPopover::add() {
  // Return on a form that cannot be added does nothing, as the disabled button does.
  if (!model_.add()) {
    refresh();
    return;
  }
  // Reached only when the model reports success. The callback may destroy the form, so it comes
  // last and no member is used after it.
  if (dismiss_) dismiss_();
}

}  // namespace varno
