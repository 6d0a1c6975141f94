/*
 * Turns the state of a RegistryInstallModel into an inspector: a header on top, a scrolling order
 * of divided blocks, and an action row with an error line at the bottom. The constructor builds
 * the fixed frame once and registers an observer; from then on refresh() copies the model's
 * answers into the labels and shows or hides the blocks. The header and the input entries are
 * rebuilt only when a stored key string no longer matches. Edits travel the other way: an input
 * writes its text to the model, and install() asks the model to act, so the widgets keep no state
 * of their own beyond those two keys.
 */
#include "Views/Discover/DiscoverInspector.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "Views/Components/Hairline.hpp"
#include "Views/Components/InspectorActionBar.hpp"
#include "Views/Components/InspectorBoxes.hpp"
#include "Views/Components/InspectorContentShell.hpp"
#include "Views/Components/InspectorHeaders.hpp"
#include "Views/Components/InspectorScaffold.hpp"
#include "Views/Components/InspectorTextStyles.hpp"
#include "Views/Components/QtText.hpp"
#include "Views/Components/Symbols.hpp"
#include "Views/Components/TagChip.hpp"
#include "Views/Components/Theme.hpp"
#include "Views/Discover/WebLinkOpener.hpp"
#include "Views/Servers/ServersTintColor.hpp"

namespace varno {
namespace {

using Model = RegistryInstallModel;

// The parent may be null when the column is handed to discoverInspectorBlock, which adopts it.
// Margins are zero, so the spacing between children is the only gap it adds.
QWidget* discoverInspectorColumn(QWidget* parent, int spacing) {
  auto* column = new QWidget(parent);
  auto* layout = new QVBoxLayout(column);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(spacing);
  return column;
}

// A block of the content after the first: a divider above it, both shown or hidden together.
QWidget* discoverInspectorBlock(QWidget* parent, QWidget* content) {
  // The gap of 14 equals the spacing of the content column, so the divider sits midway: 14 above
  // it from the column and 14 below it from this block.
  auto* block = discoverInspectorColumn(parent, 14);
  block->layout()->addWidget(hairline(block));
  // From here the block owns the content, which callers may have built without a parent.
  content->setParent(block);
  block->layout()->addWidget(content);
  return block;
}

// The text is set later by the caller. PlainText matters because descriptions and notes come from
// registry data: markup in them is shown as characters and not rendered.
QLabel* discoverInspectorLabel(QWidget* parent, TextStyle style, ColorRole color,
                               bool wraps = true) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  label->setFont(Theme::font(style));
  setTextColor(label, Theme::color(color));
  label->setWordWrap(wraps);
  return label;
}

// Like discoverInspectorLabel, but with the monospaced value style in place of a theme text style,
// for the details line and the run text.
QLabel* discoverInspectorValue(QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  applyInspectorMonospacedValue(label);
  setTextColor(label, Theme::color(ColorRole::secondaryText));
  label->setWordWrap(true);
  return label;
}

// The colour is baked into the pixmap, so a different colour needs a new label. The fixed square
// keeps the layout from stretching or squeezing the symbol.
QLabel* discoverInspectorSymbol(std::string_view symbol, const QColor& color, int side,
                                QWidget* parent) {
  auto* icon = new QLabel(parent);
  icon->setPixmap(Symbols::icon(symbol, color).pixmap(side, side));
  icon->setFixedSize(side, side);
  return icon;
}

// "Installed" on a green capsule.
class DiscoverInstalledBadge final : public QWidget {
 public:
  // The theme's green is read here for the symbol and title and again at each paint for the fill.
  explicit DiscoverInstalledBadge(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("installedBadge"));
    setAccessibleName(qText(Model::installedAccessibility));
    const QColor green = Theme::color(ColorRole::green);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 6, 12, 6);
    row->setSpacing(5);
    QFont font = Theme::font(TextStyle::callout);
    font.setWeight(QFont::DemiBold);
    // The symbol is as tall as a line of the title's font, so both match in height at whatever
    // size the theme gives.
    const int side = QFontMetrics(font).height();
    row->addWidget(discoverInspectorSymbol(Model::installedSymbol, green, side, this));
    auto* label = new QLabel(qText(Model::installedTitle), this);
    label->setObjectName(QStringLiteral("installedTitle"));
    label->setFont(font);
    setTextColor(label, green);
    row->addWidget(label);
    // Fixed in both directions keeps the capsule as large as its contents and margins instead of
    // filling the action row.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = Theme::color(ColorRole::green);
    fill.setAlphaF(0.14);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    // Half the height as radius makes both ends full half circles: a badge 28 high gets a radius
    // of 14.
    const qreal radius = height() / 2.0;
    painter.drawRoundedRect(QRectF(rect()), radius, radius);
  }
};

}  // namespace

// Order matters here: the model comes first, since the button below already asks it for a title
// and symbol, then the widgets, and last the observer and the first refresh(), which touches
// nearly every widget pointer stored here. Services are read through services_ because the
// parameter has been moved from.
DiscoverInspector::DiscoverInspector(Services services, const RegistryServer& server,
                                     QWidget* parent)
    : QWidget(parent), services_(std::move(services)) {
  setObjectName(QStringLiteral("discoverInspector"));
  model_ = std::make_unique<Model>(services_.servers, services_.vault, services_.catalog);
  model_->setServer(server);

  header_ = discoverInspectorColumn(this, 0);

  // Bottom: the red line over the action row.
  auto* bottom = discoverInspectorColumn(this, 8);
  error_ = discoverInspectorLabel(bottom, TextStyle::caption, ColorRole::red);
  error_->setObjectName(QStringLiteral("installError"));
  bottom->layout()->addWidget(error_);
  // Holds both the install button and the installed badge; refresh() shows exactly one of them, so
  // they share the same place in the action row.
  auto* trailing = discoverInspectorColumn(bottom, 0);
  installButton_ =
      new InspectorActionButton(qText(model_->installTitle()), std::string(model_->installSymbol()),
                                InspectorActionButton::Kind::primary, false, [this] { install(); });
  installButton_->setObjectName(QStringLiteral("installServer"));
  trailing->layout()->addWidget(installButton_);
  installed_ = new DiscoverInstalledBadge(trailing);
  trailing->layout()->addWidget(installed_);
  bottom->layout()->addWidget(new InspectorActionBar(nullptr, trailing, bottom));

  auto* scaffold = new InspectorScaffold(header_, bottom, true, this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(scaffold);

  auto* content = discoverInspectorColumn(scaffold->body(), 14);

  // 1. Details.
  auto* details = discoverInspectorColumn(content, 8);
  details_ = discoverInspectorValue(details);
  details_->setObjectName(QStringLiteral("registryDetails"));
  details->layout()->addWidget(details_);
  description_ = discoverInspectorLabel(details, TextStyle::callout, ColorRole::secondaryText);
  description_->setObjectName(QStringLiteral("registryDescription"));
  details->layout()->addWidget(description_);
  content->layout()->addWidget(details);

  // 2. The remote warning.
  auto* warning =
      new InspectorWarningBox(qText(Model::warningTitle), qText(Model::vaultWarningMessage),
                              std::string(Model::warningSymbol), Theme::color(ColorRole::orange));
  warning->setObjectName(QStringLiteral("remoteWarning"));
  warningBlock_ = discoverInspectorBlock(content, warning);
  content->layout()->addWidget(warningBlock_);

  // 3. No package, or the fields.
  auto* noPackage =
      new InspectorCallout(qText(Model::noPackageText), std::string(Model::noPackageSymbol),
                           Theme::color(ColorRole::secondaryText), false);
  noPackage->setObjectName(QStringLiteral("noPackageCallout"));
  noPackageBlock_ = discoverInspectorBlock(content, noPackage);
  content->layout()->addWidget(noPackageBlock_);
  // Built without a parent; discoverInspectorBlock takes it over once it is filled.
  auto* fieldsColumn = discoverInspectorColumn(nullptr, 12);
  fieldsHeading_ = new QLabel(fieldsColumn);
  fieldsHeading_->setObjectName(QStringLiteral("fieldsHeading"));
  applyInspectorSectionHeader(fieldsHeading_);
  fieldsColumn->layout()->addWidget(fieldsHeading_);
  // A column of its own for the entries, so that rebuildFields() can empty it completely without
  // removing the heading above or the footnote below.
  fields_ = discoverInspectorColumn(fieldsColumn, 12);
  fields_->setObjectName(QStringLiteral("installFields"));
  fieldsColumn->layout()->addWidget(fields_);
  footnote_ = discoverInspectorLabel(fieldsColumn, TextStyle::caption2, ColorRole::tertiaryText);
  footnote_->setObjectName(QStringLiteral("fieldsFootnote"));
  fieldsColumn->layout()->addWidget(footnote_);
  fieldsBlock_ = discoverInspectorBlock(content, fieldsColumn);
  content->layout()->addWidget(fieldsBlock_);

  // 4. How it runs.
  auto* runs = discoverInspectorColumn(nullptr, 5);
  runsHeading_ = new QLabel(runs);
  applyInspectorSectionHeader(runsHeading_);
  runs->layout()->addWidget(runsHeading_);
  runsText_ = discoverInspectorValue(runs);
  runsText_->setObjectName(QStringLiteral("runsText"));
  runs->layout()->addWidget(runsText_);
  transport_ = discoverInspectorLabel(runs, TextStyle::caption2, ColorRole::tertiaryText);
  transport_->setObjectName(QStringLiteral("transport"));
  runs->layout()->addWidget(transport_);
  runsBlock_ = discoverInspectorBlock(content, runs);
  content->layout()->addWidget(runsBlock_);

  // 5. The repository.
  repository_ = new QPushButton(qText(Model::repositoryTitle));
  repository_->setObjectName(QStringLiteral("repositoryLink"));
  repository_->setFlat(true);
  repository_->setFont(Theme::font(TextStyle::callout));
  repository_->setIcon(Symbols::icon(Model::repositorySymbol, ColorRole::accent));
  repository_->setCursor(Qt::PointingHandCursor);
  QPalette palette = repository_->palette();
  palette.setColor(QPalette::ButtonText, Theme::color(ColorRole::accent));
  repository_->setPalette(palette);
  // The address is asked for at the click and not captured, so the button follows a later
  // setServer(). With no repository the click does nothing.
  connect(repository_, &QPushButton::clicked, this, [this] {
    if (const auto url = model_->repositoryURL()) openWebLink(services_.openURL, *url);
  });
  auto* repositoryRow = discoverInspectorColumn(nullptr, 0);
  // The cast is needed because QLayout::addWidget takes no alignment. AlignLeft keeps the button
  // at its own width, so the empty space to its right is not clickable.
  static_cast<QVBoxLayout*>(repositoryRow->layout())->addWidget(repository_, 0, Qt::AlignLeft);
  repositoryBlock_ = discoverInspectorBlock(content, repositoryRow);
  content->layout()->addWidget(repositoryBlock_);

  scaffold->body()->addWidget(content);

  // Registered only after all the widgets exist, since a notification runs refresh() at once on
  // their pointers. The callback captures this, so the token is kept for the destructor.
  token_ = model_->addObserver([this] { refresh(); });
  refresh();
}

// The observer goes while the members are still alive; after this body the model itself is
// destroyed with its unique_ptr.
DiscoverInspector::~DiscoverInspector() { model_->removeObserver(token_); }

// Does not redraw by itself: the widgets change when the model notifies its observers and
// refresh() runs.
void DiscoverInspector::setServer(const RegistryServer& server) { model_->setServer(server); }

// The check is needed although the button is disabled when installing is not possible, because
// Return in an input also arrives here and does not pass through the button. The outcome, an error
// or the installed state, is read back from the model by refresh().
void DiscoverInspector::install() {
  if (!model_->canInstall()) return;
  model_->install();
}

// Reads everything from the model again, so it can be called at any time and any number of times.
// Plain labels are simply overwritten; the header and fields compare keys first, because replacing
// them would throw away live widgets.
void DiscoverInspector::refresh() {
  rebuildHeader();
  details_->setText(QString::fromStdString(model_->detailsLine()));
  description_->setText(QString::fromStdString(model_->server().description));
  description_->setVisible(!model_->server().description.empty());
  warningBlock_->setVisible(model_->showsRemoteWarning());
  // Where a token goes follows the vault switch.
  if (auto* message = warningBlock_->findChild<QLabel*>(QStringLiteral("warningMessage"))) {
    message->setText(QString::fromStdString(model_->warningMessage()));
  }
  noPackageBlock_->setVisible(model_->showsNoPackage());
  fieldsBlock_->setVisible(model_->showsInstallFields());
  // Runs even while the block is hidden, so the entries already match the server when the block
  // appears.
  rebuildFields();
  runsBlock_->setVisible(model_->runs() != Model::Runs::nothing);
  runsHeading_->setText(qText(model_->runsHeading()));
  runsText_->setText(QString::fromStdString(model_->runsText()));
  transport_->setText(QString::fromStdString(model_->transportText()));
  // The text is set in every case but shown only for an endpoint; the other kinds of run leave the
  // line out.
  transport_->setVisible(model_->runs() == Model::Runs::endpoint);
  const auto repository = model_->repositoryURL();
  repositoryBlock_->setVisible(repository.has_value());
  // Hovering shows the address the button would open; without a repository the tooltip is cleared,
  // so none is left over from the previous server.
  repository_->setToolTip(QString::fromStdString(repository.value_or("")));

  const auto error = model_->errorText();
  error_->setText(QString::fromStdString(error.value_or("")));
  error_->setVisible(error.has_value());
  // One flag drives both widgets in opposite ways, so the badge and the button are never visible
  // together.
  const bool installed = model_->isInstalled();
  installed_->setVisible(installed);
  installButton_->setVisible(!installed);
  installButton_->setText(qText(model_->installTitle()));
  installButton_->setIcon(Symbols::icon(model_->installSymbol(), ColorRole::onAccent));
  installButton_->setEnabled(model_->canInstall());
}

// Replaces the header only when something it shows has changed, so a refresh caused by typing
// keeps the existing one with its icon.
void DiscoverInspector::rebuildHeader() {
  const auto& server = model_->server();
  // The line breaks keep neighbouring parts apart: name "ab" with title "c" gives a different key
  // from "a" with "bc". They also make the key non-empty even for a blank server, so the first
  // call always builds a header.
  const std::string key = server.name + '\n' + server.title + '\n' + server.author + '\n' +
                          server.iconURL.value_or("") + '\n' +
                          (server.isRemoteOnly ? "remote" : "");
  if (key == headerFor_) return;
  headerFor_ = key;
  // takeAt() gives up the layout item but deletes neither it nor its widget, so both are deleted
  // here.
  while (auto* item = header_->layout()->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  // Stays null for a server without the remote tag, and the header is then given none.
  TagChip* tag = nullptr;
  if (model_->showsRemoteTag()) {
    tag = new TagChip(qText(Model::remoteTag), Theme::color(ColorRole::orange), std::nullopt,
                      TagChip::Size::mini);
    tag->setObjectName(QStringLiteral("remoteTag"));
    tag->setToolTip(qText(Model::remoteTagHelp));
  }
  auto* header = new InspectorIconHeader(
      services_.imageCache, server.iconURL, std::string(model_->fallbackSymbol()),
      QString::fromStdString(server.title), QString::fromStdString(model_->subtitle()), 28, tag,
      header_);
  header->setObjectName(QStringLiteral("registryHeader"));
  header_->layout()->addWidget(header);
  // A child created after its parent is on screen starts hidden, so the replacement is shown
  // explicitly.
  header->show();
}

// Takes one of two paths. With an unchanged key the existing inputs stay and only their texts are
// brought in line with the model; otherwise all entries are deleted and built anew. The heading
// and footnote are updated on both.
void DiscoverInspector::rebuildFields() {
  fieldsHeading_->setText(qText(model_->fieldsHeading()));
  footnote_->setText(QString::fromStdString(model_->footnote()));
  const auto fields = model_->fields();
  // Built again only when what the inputs are changes (another server, a secret now in the
  // vault): typing must not replace the field being typed in.
  std::string key = model_->server().name;
  for (const auto& field : fields) {
    // A server "s" with field A taken from the vault and field B to be typed gives "s", then "A+"
    // and "B-", each on a new line and followed by its prompt. Values are left out on purpose,
    // since they change with each keystroke; whatever else must cause a rebuild has to be part of
    // this key.
    key += '\n' + field.name + (field.reusesVault ? "+" : "-") + field.prompt;
  }
  if (key == fieldsFor_) {
    // Values set on the model (a screen's fixture) show in their inputs.
    for (auto* input : fields_->findChildren<QLineEdit*>()) {
      // The accessible name doubles as the field's key in the model, so changing it for display
      // would break this lookup.
      const auto text =
          QString::fromStdString(model_->value(input->accessibleName().toStdString()));
      // An input that already agrees is left alone, because setText() moves the cursor to the end.
      // While the user types, the model has just received this same text, so the cursor stays put.
      if (input->text() != text) {
        // Without the blocker, setText() would emit textChanged, write the value back to the model
        // and could start another refresh in the middle of this one.
        const QSignalBlocker blocker(input);
        input->setText(text);
      }
    }
    return;
  }
  fieldsFor_ = key;
  // Deleting an entry also deletes its labels, input and inner layout, which are its children.
  while (auto* item = fields_->layout()->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  const QFont caption2 = Theme::font(TextStyle::caption2);
  const int symbolSide = QFontMetrics(caption2).height();
  QFont nameFont = serversMonospaced(TextStyle::caption);
  nameFont.setWeight(QFont::Medium);
  for (const auto& field : fields) {
    auto* entry = discoverInspectorColumn(fields_, 4);
    // Gives each entry a name it can be found by: a field TOKEN becomes "field:TOKEN".
    entry->setObjectName(QString::fromStdString("field:" + field.name));

    auto* line = new QHBoxLayout();
    line->setSpacing(5);
    line->addWidget(
        discoverInspectorSymbol(field.symbol, serversColor(field.symbolTint), symbolSide, entry));
    auto* name = new QLabel(QString::fromStdString(field.name), entry);
    name->setTextFormat(Qt::PlainText);
    name->setFont(nameFont);
    line->addWidget(name);
    if (field.isRequired) {
      auto* required = new QLabel(qText(Model::requiredWord), entry);
      required->setFont(caption2);
      setTextColor(required, Theme::color(ColorRole::orange));
      line->addWidget(required);
    }
    line->addStretch(1);
    static_cast<QVBoxLayout*>(entry->layout())->addLayout(line);

    // A field covered by the vault gets a note in place of an input, so nothing can be typed for
    // it and the text update above does not meet it.
    if (field.reusesVault) {
      auto* reuse =
          makeSymbolLabel(std::string(Model::vaultReuseSymbol), qText(Model::vaultReuseText),
                          caption2, Theme::color(ColorRole::green), entry);
      reuse->setObjectName(QStringLiteral("vaultReuse"));
      entry->layout()->addWidget(reuse);
    } else {
      auto* input = new QLineEdit(entry);
      input->setObjectName(QStringLiteral("fieldInput"));
      input->setAccessibleName(QString::fromStdString(field.name));
      input->setPlaceholderText(QString::fromStdString(field.prompt));
      if (field.isSecret) input->setEchoMode(QLineEdit::Password);
      // Filled before textChanged is connected, so showing the stored value does not write it back
      // to the model.
      input->setText(QString::fromStdString(model_->value(field.name)));
      // The name is captured by value because fields is a local copy that is gone when the user
      // types.
      connect(input, &QLineEdit::textChanged, this, [this, name = field.name](const QString& text) {
        model_->setValue(name, text.toStdString());
      });
      // Return installs, as the button would.
      connect(input, &QLineEdit::returnPressed, this, [this] { install(); });
      entry->layout()->addWidget(input);
    }
    if (field.note) {
      auto* note = discoverInspectorLabel(entry, TextStyle::caption2, ColorRole::secondaryText);
      note->setText(QString::fromStdString(*field.note));
      entry->layout()->addWidget(note);
    }
    fields_->layout()->addWidget(entry);
    // Needed when the inspector is already visible, as with the new header.
    entry->show();
  }
}

}  // namespace varno
