/*
 * Builds the inspector's widgets once and then keeps them in step with the SecretInspectorModel.
 * Clicks and typing change the model first, and refresh() then copies the model's state into the
 * widgets, so no widget is the source of truth. Two observers also drive it from outside: a vault
 * reload goes through showSecret(), a new audit entry through rebuildAccessRows(). The value field
 * and the description box at the top fit their own text to the space they get, and the free
 * functions build the sections and access rows.
 */
#include "Views/Vault/VaultInspector.hpp"

#include <QAbstractTextDocumentLayout>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTextDocument>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "Managers/Vault/VaultAuditLog.hpp"
#include "Managers/Vault/VaultManager.hpp"
#include "Views/Components/ElidedLabel.hpp"
#include "Views/Components/Hairline.hpp"
#include "Views/Components/InspectorActionBar.hpp"
#include "Views/Components/InspectorContentShell.hpp"
#include "Views/Components/InspectorHeaders.hpp"
#include "Views/Components/InspectorScaffold.hpp"
#include "Views/Components/InspectorTextStyles.hpp"
#include "Views/Components/QtText.hpp"
#include "Views/Components/Symbols.hpp"
#include "Views/Components/Theme.hpp"
#include "Views/Components/WrappedTextLabel.hpp"
#include "Views/Vault/SecretClipboard.hpp"
#include "Views/Vault/VaultTintColor.hpp"

namespace varno {
namespace {

using Model = SecretInspectorModel;

// The value on one line, selectable: shortened in the middle while it does not have the focus,
// whole once the user clicks into it to select.
class VaultValueField final : public QLineEdit {
 public:
  explicit VaultValueField(QWidget* parent) : QLineEdit(parent) {
    setReadOnly(true);
    setFrame(false);
    // Tab passes this field by; only a click gives it the focus, and with it the whole text.
    setFocusPolicy(Qt::ClickFocus);
    setContextMenuPolicy(Qt::NoContextMenu);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    setPalette(palette);
    QFont font = Theme::font(TextStyle::monospaced);
    font.setPixelSize(Theme::font(TextStyle::callout).pixelSize());
    setFont(font);
    // The width hint is ignored, so a long value cannot widen the inspector; the row's layout
    // decides the width.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  }

  // Compares with full_, not text(), because text() may hold the shortened form. An unchanged
  // value returns early, so a refresh() caused by typing elsewhere leaves the user's selection
  // here alone.
  void setValue(const QString& value) {
    if (value == full_) return;
    full_ = value;
    show();
  }
  QString value() const { return full_; }

 protected:
  void focusInEvent(QFocusEvent* event) override {
    QLineEdit::focusInEvent(event);
    show();
  }
  void focusOutEvent(QFocusEvent* event) override {
    QLineEdit::focusOutEvent(event);
    show();
  }
  void resizeEvent(QResizeEvent* event) override {
    QLineEdit::resizeEvent(event);
    show();
  }

 private:
  // Inside this class the name hides QWidget::show(): it sets the text to display and leaves
  // visibility alone.
  void show() {
    // Eight pixels are held back from the text's room: a contents width of 200 leaves 192 for the
    // shortened value, and a width of 5 gives 0, not -3.
    const int room = std::max(0, contentsRect().width() - 8);
    setText(hasFocus() ? full_ : fontMetrics().elidedText(full_, Qt::ElideMiddle, room));
  }

  // The text as the model gave it, kept because the line edit's own text loses its middle when
  // shortened.
  QString full_;
};

// The description: wraps, and grows from one line to four before it scrolls. Return adds no
// line break (a description is one line of text) and Tab moves on.
class VaultDescriptionEdit final : public QTextEdit {
 public:
  explicit VaultDescriptionEdit(QWidget* parent) : QTextEdit(parent) {
    setAcceptRichText(false);
    setTabChangesFocus(true);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFont(Theme::font(TextStyle::body));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The layout signals whenever the laid-out text changes size, by typing or by setPlainText().
    // It is an object of its own, so blocking the editor's signals, as refresh() does, does not
    // stop the box from fitting itself.
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            [this] { fit(); });
    fit();
  }

  // Reports the height fit() chose; QTextEdit's own hint does not follow the number of lines.
  QSize sizeHint() const override { return {QTextEdit::sizeHint().width(), height()}; }

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    // Modifiers are not looked at, so Shift+Return is held back as well. Ignoring the event passes
    // it on to the parent widget.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
      event->ignore();
      return;
    }
    QTextEdit::keyPressEvent(event);
  }
  // A new width can wrap the text into more or fewer lines, so the height is worked out again.
  void resizeEvent(QResizeEvent* event) override {
    QTextEdit::resizeEvent(event);
    fit();
  }

 private:
  // Sets the box's height from the laid-out text. Say a line is 17 high, the margin 4 on each side
  // and the limits are one and four lines: three lines give a document of 59, so content is 51 and
  // the height 59 plus the frame. Six lines give 102, which is cut to 68, and the rest scrolls.
  void fit() {
    // A line as the document lays it out in this font, measured once.
    if (line_ <= 0) {
      QTextDocument sample;
      // The sample needs the same font and margin as the real document, or its height would not
      // match a line there.
      sample.setDefaultFont(document()->defaultFont());
      sample.setDocumentMargin(document()->documentMargin());
      sample.setPlainText(QStringLiteral("X"));
      // At least 1, so that line_ counts as measured from now on and the limits below stay above
      // zero.
      line_ = std::max(1.0, sample.size().height() - sample.documentMargin() * 2);
    }
    const double margin = document()->documentMargin() * 2;
    const double content =
        std::clamp(document()->size().height() - margin, line_ * Model::descriptionMinLines,
                   line_ * Model::descriptionMaxLines);
    // Rounded up, since a height a fraction too small would let the text scroll before it reaches
    // the limit. The frame takes its width at the top and at the bottom.
    const int height = int(std::ceil(content + margin)) + frameWidth() * 2;
    // setFixedHeight() causes another resizeEvent() and so another fit(); the comparison ends that
    // round once the height is right.
    if (height != this->height()) setFixedHeight(height);
  }

  // Height of one text line without margins; 0 until fit() has measured it.
  double line_ = 0;
};

QLabel* vaultSectionTitle(std::string_view text, QWidget* parent) {
  auto* label = new QLabel(qText(text), parent);
  applyInspectorSectionHeader(label);
  return label;
}

QLabel* vaultNote(std::string_view text, TextStyle style, const QColor& color, QWidget* parent) {
  auto* label = new QLabel(qText(text), parent);
  // Plain text, because QLabel would otherwise detect markup and render it: an error text
  // containing "<b>" is shown as written.
  label->setTextFormat(Qt::PlainText);
  label->setFont(Theme::font(style));
  label->setWordWrap(true);
  setTextColor(label, color);
  return label;
}

// Makes a button without an icon; refresh() sets the icons, as they change with the model's state.
QToolButton* vaultIconButton(const char* name, QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setAutoRaise(true);
  // Takes the focus on a click as well as by Tab, so clicking a button moves the focus out of the
  // value field, which then shortens its text again.
  button->setFocusPolicy(Qt::StrongFocus);
  button->setIconSize(QSize(16, 16));
  return button;
}

// Returns the section and hands its column back through `layout`, which must not be null. The
// title is already in the column, so whatever the caller adds comes below it. The caller still has
// to place the section in a layout.
QWidget* vaultSection(std::string_view title, QWidget* parent, QVBoxLayout** layout) {
  auto* section = new QWidget(parent);
  auto* column = new QVBoxLayout(section);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  column->addWidget(vaultSectionTitle(title, section));
  *layout = column;
  return section;
}

// One access: the decision's symbol, the server (with the orange shield for a caller that was
// not verified) over the decision and its time.
QWidget* vaultAccessRow(const Model::AccessRow& row, QWidget* parent) {
  auto* widget = new QWidget(parent);
  widget->setObjectName(QString::fromStdString("accessRow." + row.id));
  auto* layout = new QHBoxLayout(widget);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(6);
  const QFont caption2 = Theme::font(TextStyle::caption2);
  auto* symbol = new QLabel(widget);
  symbol->setObjectName(QStringLiteral("accessSymbol"));
  const int side = QFontMetrics(caption2).height();
  symbol->setPixmap(Symbols::icon(row.symbol, vaultColor(row.color)).pixmap(side, side));
  // The symbol column has the same width in each row, so the texts beside it line up whichever
  // symbol is shown.
  symbol->setFixedWidth(12);
  symbol->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  symbol->setContentsMargins(0, 2, 0, 0);
  layout->addWidget(symbol, 0, Qt::AlignTop);
  // Made without a parent; it is taken over when it joins the row's layout at the end. The labels
  // in it get `widget` as their parent directly.
  auto* texts = new QVBoxLayout();
  texts->setSpacing(1);
  auto* top = new QHBoxLayout();
  top->setSpacing(4);
  auto* server = new ElidedLabel(QString::fromStdString(row.server), Qt::ElideRight, widget);
  server->setObjectName(QStringLiteral("accessServer"));
  server->setFont(Theme::font(TextStyle::caption));
  top->addWidget(server);
  if (row.unverifiedBadge) {
    auto* badge = new QLabel(widget);
    badge->setObjectName(QStringLiteral("unverifiedBadge"));
    badge->setPixmap(
        Symbols::icon(Model::unverifiedSymbol, Theme::color(ColorRole::orange)).pixmap(11, 11));
    badge->setToolTip(qText(Model::unverifiedTooltip));
    top->addWidget(badge, 0, Qt::AlignVCenter);
  }
  top->addStretch();
  texts->addLayout(top);
  auto* detail = new ElidedLabel(QString::fromStdString(row.detail), Qt::ElideRight, widget);
  detail->setObjectName(QStringLiteral("accessDetail"));
  detail->setFont(caption2);
  // With its width hint ignored, a long detail is elided to the row's width and does not stretch
  // the row.
  detail->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  setTextColor(detail, Theme::color(ColorRole::secondaryText));
  texts->addWidget(detail);
  if (!row.destination.empty()) {
    // Whole, wrapped where it is long: a cut in the middle could hide where two paths differ.
    auto* destination = new WrappedTextLabel(QString::fromStdString(row.destination), widget);
    destination->setObjectName(QStringLiteral("accessDestination"));
    destination->setFont(caption2);
    // The width comes from the row, and the height-for-width flag has the layout ask how tall the
    // text is at that width. A freshly made policy lacks the flag, so it has to be set here.
    QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    destination->setSizePolicy(policy);
    setTextColor(destination, Theme::color(ColorRole::secondaryText));
    texts->addWidget(destination);
  }
  if (!row.cause.empty()) {
    // What made the caller unverified and what to do: whole, it is the user's next step.
    auto* cause = new WrappedTextLabel(QString::fromStdString(row.cause), widget);
    cause->setObjectName(QStringLiteral("accessCause"));
    cause->setFont(caption2);
    QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    cause->setSizePolicy(policy);
    setTextColor(cause, Theme::color(ColorRole::orange));
    texts->addWidget(cause);
  }
  layout->addLayout(texts, 1);
  return widget;
}

}  // namespace

// The vault, the keychain and the audit log come in by reference and must outlive the inspector.
// The widgets are built first, then the observers are added, and the secret is shown last.
VaultInspector::VaultInspector(VaultManager& vault, const VaultKeychain& keychain,
                               VaultAuditLog& auditLog, const std::string& secretName,
                               std::function<void()> onDelete, QWidget* parent,
                               SecretInspectorModel::TimeFormat timeFormat)
    : QWidget(parent),
      vault_(vault),
      auditLog_(auditLog),
      model_(vault, keychain, auditLog, std::move(timeFormat)),
      onDelete_(std::move(onDelete)) {
  setObjectName(QStringLiteral("vaultInspector"));
  auto* header = new InspectorTitleHeader(QString::fromStdString(secretName),
                                          std::string(Model::headerSymbol), qText(Model::subtitle));
  title_ = header->titleLabel();
  delete_ = new InspectorActionButton(qText(Model::deleteTitle), std::string(Model::deleteSymbol),
                                      InspectorActionButton::Kind::destructive, true, [this] {
                                        // An empty std::function throws when called, so without a
                                        // handler the button does nothing.
                                        if (onDelete_) onDelete_();
                                      });
  delete_->setObjectName(QStringLiteral("deleteSecretButton"));
  save_ =
      new InspectorActionButton(qText(Model::saveTitle), std::string(Model::saveSymbol),
                                InspectorActionButton::Kind::primary, false, [this] { save(); });
  save_->setObjectName(QStringLiteral("saveSecretButton"));
  auto* scaffold =
      new InspectorScaffold(header, new InspectorActionBar(delete_, save_), true, this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(scaffold);
  auto* body = scaffold->body();

  // The value: masked or shown, reveal and copy; the replacement under it.
  QVBoxLayout* valueColumn = nullptr;
  auto* valueSection = vaultSection(Model::valueTitle, body, &valueColumn);
  auto* valueRow = new QHBoxLayout();
  valueRow->setSpacing(8);
  value_ = new VaultValueField(valueSection);
  value_->setObjectName(QStringLiteral("secretValue"));
  valueRow->addWidget(value_, 1);
  reveal_ = vaultIconButton("revealValueButton", valueSection);
  connect(reveal_, &QToolButton::clicked, this, [this] {
    model_.toggleReveal();
    refresh();
  });
  valueRow->addWidget(reveal_);
  copy_ = vaultIconButton("copyValueButton", valueSection);
  copy_->setToolTip(qText(Model::copyTooltip));
  connect(copy_, &QToolButton::clicked, this, [this] { copyValue(); });
  valueRow->addWidget(copy_);
  valueColumn->addLayout(valueRow);
  replacement_ = new QLineEdit(valueSection);
  replacement_->setObjectName(QStringLiteral("replaceValueField"));
  // What is typed here stays masked even while the current value above is revealed.
  replacement_->setEchoMode(QLineEdit::Password);
  replacement_->setPlaceholderText(qText(Model::replacePrompt));
  replacement_->setAccessibleName(qText(Model::replaceLabel));
  // textEdited comes only from the user's typing, not from setText(), so refresh() can write to
  // the field without ending up here again.
  connect(replacement_, &QLineEdit::textEdited, this, [this](const QString& text) {
    model_.setReplacementValue(text.toStdString());
    refresh();
  });
  // Return in the field saves, as Save would.
  connect(replacement_, &QLineEdit::returnPressed, this, [this] {
    // The same test enables the Save button in refresh(), so Return does nothing while that button
    // is disabled.
    if (model_.hasPendingChanges()) save();
  });
  valueColumn->addWidget(replacement_);
  replaceHint_ = vaultNote(Model::replaceHint, TextStyle::caption2,
                           Theme::color(ColorRole::tertiaryText), valueSection);
  replaceHint_->setObjectName(QStringLiteral("replaceHint"));
  valueColumn->addWidget(replaceHint_);
  // Starts empty; refresh() fills it and shows it only while the model has an error text.
  error_ = vaultNote({}, TextStyle::caption, vaultTextColor(VaultTint::red), valueSection);
  error_->setObjectName(QStringLiteral("secretWriteError"));
  valueColumn->addWidget(error_);
  body->addWidget(valueSection);
  body->addWidget(hairline(body));

  QVBoxLayout* descriptionColumn = nullptr;
  auto* descriptionSection = vaultSection(Model::descriptionTitle, body, &descriptionColumn);
  description_ = new VaultDescriptionEdit(descriptionSection);
  description_->setObjectName(QStringLiteral("descriptionField"));
  description_->setPlaceholderText(qText(Model::descriptionPrompt));
  description_->setAccessibleName(qText(Model::descriptionLabel));
  connect(description_, &QTextEdit::textChanged, this, [this] {
    const std::string text = description_->toPlainText().toStdString();
    // textChanged reports programmatic changes too, unlike the line edit's textEdited, so a text
    // the model already has is dropped here.
    if (text == model_.descriptionDraft()) return;
    model_.setDescriptionDraft(text);
    refresh();
  });
  descriptionColumn->addWidget(description_);
  body->addWidget(descriptionSection);
  body->addWidget(hairline(body));

  QVBoxLayout* accessColumn = nullptr;
  access_ = vaultSection(Model::accessTitle, body, &accessColumn);
  access_->setObjectName(QStringLiteral("recentAccess"));
  // The rows get a widget and layout of their own, so rebuildAccessRows() can empty the layout
  // without touching the section's title.
  auto* rows = new QWidget(access_);
  accessRows_ = new QVBoxLayout(rows);
  accessRows_->setContentsMargins(0, 0, 0, 0);
  accessRows_->setSpacing(8);
  accessColumn->addWidget(rows);
  body->addWidget(access_);

  vaultToken_ = vault_.observers.add([this] {
    // The list reloaded: the stored description (after a save) or nothing, when the secret went
    // and the window is about to close this inspector.
    showSecret(model_.secret().name);
  });
  // Like the vault's callback above, this one captures `this`, which is why both tokens are kept
  // for the destructor.
  auditToken_ = auditLog_.observers().add([this] { rebuildAccessRows(); });
  // Must come after all widgets exist, since it fills them through refresh() and
  // rebuildAccessRows().
  showSecret(secretName);
}

// Both lists outlive this widget; a callback left in one would run on a destroyed inspector at the
// next change.
VaultInspector::~VaultInspector() {
  vault_.observers.remove(vaultToken_);
  auditLog_.observers().remove(auditToken_);
}

// Looks the name up in the vault's current list. If it is not there, the model gets a secret that
// has the name and otherwise empty fields, so the title still reads correctly. This runs on each
// vault reload as well as for a newly chosen secret.
void VaultInspector::showSecret(const std::string& name) {
  const auto& secrets = vault_.secrets();
  const auto found = std::find_if(secrets.begin(), secrets.end(),
                                  [&](const VaultSecret& secret) { return secret.name == name; });
  model_.show(found != secrets.end() ? *found : VaultSecret{name, {}, {}, {}});
  title_->setText(QString::fromStdString(name));
  refresh();
  rebuildAccessRows();
}

// Copies the model's whole state into the widgets and may be called after any change. The two
// editable fields are written only where they differ from the model.
void VaultInspector::refresh() {
  // The member is declared as a QLineEdit because VaultValueField exists only in this source file.
  // The constructor stores nothing else in it, which makes the cast valid.
  static_cast<VaultValueField*>(value_)->setValue(QString::fromStdString(model_.valueText()));
  reveal_->setIcon(Symbols::icon(model_.revealSymbol(), ColorRole::primaryText));
  reveal_->setToolTip(qText(model_.revealTooltip()));
  copy_->setIcon(Symbols::icon(model_.copySymbol(), vaultColor(model_.copyTint())));
  const QString replacement = QString::fromStdString(model_.replacementValue());
  // While the user types, both texts are equal and nothing is set; setText() would move the cursor
  // to the end. It is needed when the model itself changed the replacement.
  if (replacement_->text() != replacement) replacement_->setText(replacement);
  replaceHint_->setVisible(model_.showsReplaceHint());
  error_->setText(QString::fromStdString(model_.errorText().value_or("")));
  error_->setVisible(model_.errorText().has_value());
  const QString draft = QString::fromStdString(model_.descriptionDraft());
  if (description_->toPlainText() != draft) {
    // Without the blocker, setPlainText() would emit textChanged and lead back into the
    // constructor's handler in the middle of this update.
    const QSignalBlocker quiet(description_);
    description_->setPlainText(draft);
  }
  save_->setEnabled(model_.hasPendingChanges());
}

// Drops the rows shown so far and builds them again from the model, so no row has to be matched
// with its earlier state.
void VaultInspector::rebuildAccessRows() {
  // takeAt() returns null once the layout is empty, which ends the loop. A taken item belongs to
  // the caller, and deleting it does not delete its widget.
  while (QLayoutItem* item = accessRows_->takeAt(0)) {
    if (QWidget* widget = item->widget()) {
      // deleteLater() acts only when control is back in the event loop; hidden at once, the old
      // rows are not seen among the new ones until then.
      widget->hide();
      widget->deleteLater();
    }
    delete item;
  }
  // The widget the constructor installed this layout on; it becomes the parent of the new rows.
  QWidget* rows = accessRows_->parentWidget();
  const auto events = model_.accessRows();
  if (events.empty()) {
    auto* none = vaultNote(Model::noAccessText, TextStyle::caption2,
                           Theme::color(ColorRole::tertiaryText), rows);
    none->setObjectName(QStringLiteral("noAccess"));
    // The note sits in the same layout as the rows would, so the next rebuild removes it in the
    // same way.
    accessRows_->addWidget(none);
    return;
  }
  for (const auto& row : events) accessRows_->addWidget(vaultAccessRow(row, rows));
}

// The model fetches the value, and this method only passes it on. refresh() then takes over the
// copy button's symbol and tint from the model.
void VaultInspector::copyValue() {
  // Nothing read, nothing copied: the clipboard and the button stay as they were.
  if (const auto value = model_.copy()) copySecretToClipboard(*value);
  refresh();
}

// Reached from the Save button and from Return in the replacement field. The refresh afterwards
// shows an error text if the model has one and sets the Save button by what is still pending.
void VaultInspector::save() {
  model_.save();
  refresh();
}

}  // namespace varno
