/*
 * Shows what an exported setup pack will hold and writes it where the user chooses. The
 * constructor builds a progress line and the footer, starts observing the model and then lets it
 * begin reading. From there the model's notifications lead to refresh(), which swaps the progress
 * line for the real page once a setup exists and brings the switch, outcome and buttons in line
 * with the model. The widgets keep no state of their own: clicks go to the model, and results come
 * back through refresh().
 */
#include "Views/Sync/ExportSheet.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "ViewModels/Sync/SetupPortability.hpp"
#include "Views/Components/ElidedLabel.hpp"
#include "Views/Components/FilePicker.hpp"
#include "Views/Components/QtText.hpp"
#include "Views/Components/Symbols.hpp"
#include "Views/Components/ToggleSwitch.hpp"
#include "Views/Shell/AppContext.hpp"
#include "Views/Shell/OverlayHost.hpp"
#include "Views/Shell/ToolbarView.hpp"

namespace varno {
namespace {

QLabel* exportHeading(std::string_view text, QWidget* parent) {
  return sheetLabel(qText(text), TextStyle::subheadline, Theme::color(ColorRole::primaryText),
                    parent, false, QFont::DemiBold);
}

}  // namespace

// The base class is built before `model_`, so its arguments use only static members of
// ExportSheetModel. Every footer widget has to exist before the refresh() at the end, which uses
// them without null checks; `content_` and `iconsSwitch_` come later and are checked there.
ExportSheet::ExportSheet(std::unique_ptr<ExportSheetModel> model, FilePicker& picker,
                         std::function<void()> dismiss, QWidget* parent)
    : PortabilitySheet(ExportSheetModel::sheetWidth, ExportSheetModel::sheetHeight,
                       ExportSheetModel::headerSymbol, ExportSheetModel::title,
                       qText(ExportSheetModel::subtitle), parent),
      model_(std::move(model)),
      picker_(picker),
      dismiss_(std::move(dismiss)) {
  setObjectName(QStringLiteral("exportSheet"));
  const QColor secondary = Theme::color(ColorRole::secondaryText);

  // Until the snapshot is in: the progress line, centred in the body.
  reading_ = new QWidget(scroll()->widget());
  auto* readingRow = new QHBoxLayout(reading_);
  readingRow->addStretch(1);
  readingRow->addWidget(new BusySpinner(reading_));
  auto* readingText =
      sheetLabel(qText(ExportSheetModel::readingText), TextStyle::callout, secondary, reading_);
  readingText->setObjectName(QStringLiteral("exportReading"));
  readingRow->addWidget(readingText);
  readingRow->addStretch(1);
  // The equal stretches above and below centre the line. buildContent() takes all three items out
  // again before it adds the page.
  body()->addStretch(1);
  body()->addWidget(reading_);
  body()->addStretch(1);

  // Footer: the outcome of the last write, then "Cancel" (or "Done") and "Save…".
  outcomeRow_ = new QWidget(this);
  auto* outcomeLayout = new QHBoxLayout(outcomeRow_);
  outcomeLayout->setContentsMargins(0, 0, 0, 0);
  outcomeLayout->setSpacing(6);
  outcomeSymbol_ = new QLabel(outcomeRow_);
  outcomeSymbol_->setAlignment(Qt::AlignTop);
  outcomeLayout->addWidget(outcomeSymbol_, 0, Qt::AlignTop);
  outcomeText_ = new WrappingText(TextStyle::caption, secondary, outcomeRow_);
  outcomeText_->setObjectName(QStringLiteral("exportOutcome"));
  outcomeLayout->addWidget(outcomeText_, 1);
  footer()->addWidget(outcomeRow_, 1);
  // While the outcome row is hidden, this spacer takes up the free width and keeps the buttons at
  // the right edge. Once the row shows, its stretch of 1 wins over the 0 here and the text gets
  // the room.
  footer()->addStretch(0);
  cancelButton_ = portabilityButton(ExportSheetModel::cancelTitle, false, this);
  cancelButton_->setObjectName(QStringLiteral("exportCancelButton"));
  OverlayHost::markCancel(cancelButton_);
  connect(cancelButton_, &QPushButton::clicked, this, [this] {
    // Calling an empty std::function throws, so a sheet made without a callback ignores the click.
    if (dismiss_) dismiss_();
  });
  footer()->addWidget(cancelButton_, 0, Qt::AlignBottom);
  saveSpinner_ = new BusySpinner(this);
  saveSpinner_->setObjectName(QStringLiteral("exportSaveProgress"));
  footer()->addWidget(saveSpinner_, 0, Qt::AlignBottom);
  saveButton_ = portabilityButton(ExportSheetModel::saveTitle, true, this);
  saveButton_->setObjectName(QStringLiteral("exportSaveButton"));
  saveButton_->setDefault(true);
  connect(saveButton_, &QPushButton::clicked, this, [this] { save(); });
  footer()->addWidget(saveButton_, 0, Qt::AlignBottom);

  // The observer is registered before appear(), so no change that call sets off is missed, and the
  // refresh() in between gives the footer a proper state from the start. The lambda holds a bare
  // `this`, which is why the token must be given back in the destructor.
  token_ = model_->addObserver([this] { refresh(); });
  refresh();
  model_->appear();
}

// Members are destroyed after this body, so `model_` is still valid here, and no later
// notification can reach a sheet that is partly gone.
ExportSheet::~ExportSheet() { model_->removeObserver(token_); }

bool ExportSheet::present(OverlayHost& host, AppContext& context) {
  if (!context.portability) return false;
  SetupPortability& setup = *context.portability;
  // The sheet stores the picker as a reference and lives on after present() returns. The fallback
  // is therefore static; a plain local would leave `picker_` dangling.
  static FileDialogFilePicker desktopPicker;
  FilePicker& picker = context.filePicker ? *context.filePicker : desktopPicker;
  host.present([&setup, &picker](OverlayHost::Dismiss dismiss) {
    return new ExportSheet(
        std::make_unique<ExportSheetModel>(setup.snapshotter, setup.exporter, setup.work), picker,
        std::move(dismiss));
  });
  growWindowForSheet(host);
  return true;
}

// Asks the model again whether saving is allowed, as the button's state is only as fresh as the
// last refresh(). The outcome isn't handled here: it appears when the model next notifies the
// sheet.
void ExportSheet::save() {
  if (!model_->saveEnabled()) return;
  // Turns null if the sheet is deleted while the dialog is open. After the dialog, `model_` may be
  // touched only once this has been checked, since `this` could be dangling by then.
  QPointer<ExportSheet> self(this);
  const auto destination = picker_.chooseSaveFile(ExportSheetModel::saveRequest(), window());
  // The dialog runs its own event loop: the sheet may have closed meanwhile.
  if (self) model_->save(destination);
}

// Needs a setup in the model and runs once, guarded by `content_` in refresh(). The counts and
// secret names are read here and not updated afterwards, so anything that must follow later
// changes belongs in refresh() instead.
void ExportSheet::buildContent() {
  const QColor secondary = Theme::color(ColorRole::secondaryText);
  const QColor tertiary = Theme::color(ColorRole::tertiaryText);
  const QColor accent = Theme::color(ColorRole::accent);
  // Deleting a layout item doesn't delete its widget, so the progress line stays a child of the
  // scroll area's widget. Without hide() it would remain visible behind the new page.
  reading_->hide();
  while (QLayoutItem* item = body()->takeAt(0)) delete item;
  content_ = new QWidget(scroll()->widget());
  auto* column = new QVBoxLayout(content_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(18);

  // What the pack holds.
  auto* summary = new QVBoxLayout();
  summary->setSpacing(6);
  summary->addWidget(exportHeading(ExportSheetModel::summaryHeading, content_));
  for (const auto& row : model_->countRows()) {
    auto* line = new QHBoxLayout();
    line->setSpacing(6);
    auto* symbol = sheetSymbol(row.symbol, accent, 14, content_);
    // One fixed width for every symbol makes the labels start at the same x, however wide each
    // glyph is.
    symbol->setFixedWidth(18);
    symbol->setAlignment(Qt::AlignCenter);
    line->addWidget(symbol);
    auto* label = sheetLabel(qText(row.label), TextStyle::callout,
                             Theme::color(ColorRole::primaryText), content_);
    line->addWidget(label);
    line->addStretch(1);
    // The theme's font has digits of one width.
    auto* count = sheetLabel(QString::number(row.count), TextStyle::callout, secondary, content_);
    count->setObjectName(QStringLiteral("exportCount.") + qText(row.label));
    line->addWidget(count);
    summary->addLayout(line);
  }
  column->addLayout(summary);

  // The secrets, by name only.
  auto* secrets = new QVBoxLayout();
  secrets->setSpacing(8);
  secrets->addWidget(exportHeading(ExportSheetModel::secretsHeading, content_));
  auto* noteRow = new QHBoxLayout();
  noteRow->setSpacing(6);
  noteRow->addWidget(sheetSymbol(ExportSheetModel::secretsNoteSymbol,
                                 portabilityColor(PortabilityTint::green), 12, content_),
                     0, Qt::AlignTop);
  noteRow->addWidget(portabilityNote(ExportSheetModel::secretsNote, content_), 1);
  secrets->addLayout(noteRow);
  if (const auto plain = model_->plainSecretsText()) {
    secrets->addWidget(plainSecretsRow(*plain, content_));
  }
  if (model_->showsNoSecrets()) {
    auto* none =
        sheetLabel(qText(ExportSheetModel::noSecretsText), TextStyle::caption, tertiary, content_);
    none->setObjectName(QStringLiteral("exportNoSecrets"));
    secrets->addWidget(none);
  } else {
    auto* box =
        new RoundedFill(Theme::withAlpha(Theme::color(ColorRole::primaryText), 0.04), 8, content_);
    box->setObjectName(QStringLiteral("exportSecrets"));
    auto* rows = new QVBoxLayout(box);
    rows->setContentsMargins(10, 10, 10, 10);
    rows->setSpacing(4);
    for (const auto& secret : model_->secretRows()) {
      auto* line = new QHBoxLayout();
      line->setSpacing(6);
      line->addWidget(sheetSymbol(ExportSheetModel::secretSymbol, secondary, 11, box), 0,
                      Qt::AlignVCenter);
      QFont mono = Theme::font(TextStyle::monospaced);
      // Keeps the monospaced face but takes the caption's size. QFont::pixelSize() is -1 for a
      // font set in points, so this relies on the theme setting its fonts in pixels.
      mono.setPixelSize(Theme::font(TextStyle::caption).pixelSize());
      auto* name = new ElidedLabel(qText(secret.name), Qt::ElideMiddle, box);
      name->setFont(mono);
      // The name takes the spare width and is shortened in the middle when it doesn't fit, so both
      // its start and its end stay readable beside the usage text.
      line->addWidget(name, 1, Qt::AlignLeft | Qt::AlignVCenter);
      auto* usage = sheetLabel(qText(secret.usage), TextStyle::caption2, tertiary, box);
      usage->setObjectName(QStringLiteral("exportSecretUsage"));
      line->addWidget(usage);
      rows->addLayout(line);
    }
    secrets->addWidget(box);
  }
  column->addLayout(secrets);

  // Whether icons go in.
  auto* icons = new QVBoxLayout();
  icons->setSpacing(4);
  auto* switchRow = new QHBoxLayout();
  switchRow->addWidget(sheetLabel(qText(ExportSheetModel::iconsTitle), TextStyle::body,
                                  Theme::color(ColorRole::primaryText), content_));
  switchRow->addStretch(1);
  // Created without a checked state. The refresh() that called buildContent() goes on to set it
  // from the model.
  iconsSwitch_ = new ToggleSwitch(ToggleSwitch::Size::small, content_);
  iconsSwitch_->setObjectName(QStringLiteral("exportIconsSwitch"));
  iconsSwitch_->setAccessibleName(qText(ExportSheetModel::iconsTitle));
  connect(iconsSwitch_, &QAbstractButton::toggled, this,
          [this](bool on) { model_->setIncludeIcons(on); });
  switchRow->addWidget(iconsSwitch_);
  icons->addLayout(switchRow);
  icons->addWidget(sheetLabel(qText(ExportSheetModel::iconsNote), TextStyle::caption, secondary,
                              content_, true));
  column->addLayout(icons);

  body()->addWidget(content_);
  // Takes the height left over, so a short page stays at the top instead of spreading out.
  body()->addStretch(1);
}

// Can be called any number of times: the page is built at most once, and the rest only copies the
// model's state into the widgets.
void ExportSheet::refresh() {
  if (model_->setup() && !content_) buildContent();
  if (iconsSwitch_) {
    // setChecked() emits toggled when the value changes, and that would call setIncludeIcons()
    // from inside a refresh. With signals blocked, only the user's own toggles reach the model.
    const QSignalBlocker blocker(iconsSwitch_);
    iconsSwitch_->setChecked(model_->includeIcons());
  }
  const auto outcome = model_->outcome();
  outcomeRow_->setVisible(outcome.has_value());
  if (outcome) {
    const QColor color = portabilityColor(outcome->tint);
    outcomeSymbol_->setPixmap(Symbols::icon(outcome->symbol, color).pixmap(12, 12));
    outcomeText_->setColor(color);
    outcomeText_->setText(qText(outcome->text));
  }
  cancelButton_->setText(qText(model_->dismissTitle()));
  // The button and the spinner take turns in one place. While a save is busy the spinner shows and
  // the button is hidden; afterwards the button returns, enabled only if the model allows another
  // save.
  saveButton_->setVisible(!model_->saveBusy());
  saveSpinner_->setVisible(model_->saveBusy());
  saveButton_->setEnabled(model_->saveEnabled());
}

}  // namespace varno
