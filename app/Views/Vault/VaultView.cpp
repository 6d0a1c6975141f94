/*
 * Shows either a prompt or the secrets, below two notices that appear only when the model has text
 * for them. Both models call refresh() on a change, and it reads the notices, the vault's switch,
 * the search text, the secrets, the view mode and the selection anew. It fills shown_ first and
 * then hands the names to the SelectableSectionView, whose factories come back to makeRow() and
 * makeCard() to build widgets from shown_. Picks, copies and deletions go the other way, into the
 * VaultListModel, so the view keeps no selection of its own.
 */
#include "Views/Vault/VaultView.hpp"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QShowEvent>
#include <QStackedWidget>
#include <QTextLayout>
#include <QVBoxLayout>
#include <vector>

#include "Views/Components/ElidedLabel.hpp"
#include "Views/Components/InspectorEmptyState.hpp"
#include "Views/Components/InspectorTextStyles.hpp"
#include "Views/Components/QtText.hpp"
#include "Views/Components/Sections/CardSelection.hpp"
#include "Views/Components/Sections/SelectableSectionView.hpp"
#include "Views/Components/Symbols.hpp"
#include "Views/Components/Theme.hpp"
#include "Views/Vault/SecretClipboard.hpp"

namespace varno {
namespace {

constexpr double kVaultCardRadius = 12;
constexpr int kVaultSymbolSize = 16;

// Text cut to at most `lines` wrapped lines, the last ending in "…" when more would follow;
// always as tall as `lines` lines, so every card of the grid has the same height.
class VaultLinesLabel final : public QLabel {
 public:
  // Plain text keeps a description with angle brackets from being read as markup. The ignored
  // width lets the layout make the label narrower than its text, which cut() then fits to the
  // width it gets.
  VaultLinesLabel(QString text, int lines, QWidget* parent)
      : QLabel(parent), full_(std::move(text)), lines_(lines) {
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  }

  QString fullText() const { return full_; }
  // The height comes from the font and the line count alone, not from the text: with 2 lines and a
  // line spacing of 15 it is 30, even for a one-word description.
  QSize sizeHint() const override {
    return {QLabel::sizeHint().width(), fontMetrics().lineSpacing() * lines_};
  }
  QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }

 protected:
  void changeEvent(QEvent* event) override {
    QLabel::changeEvent(event);
    // A new font changes both the line height and where lines break, so the height is fixed again
    // and the text is cut again, even if the width stays the same.
    if (event->type() == QEvent::FontChange) {
      setFixedHeight(sizeHint().height());
      cut();
    }
  }
  void resizeEvent(QResizeEvent* event) override {
    QLabel::resizeEvent(event);
    cut();
  }

 private:
  // Lays the full text out at the current width, keeps the first lines_ lines and joins them with
  // explicit line breaks. It starts from full_ each time, so a label that grows wider gets back
  // the words it had lost.
  void cut() {
    const int width = contentsRect().width();
    // Before the first layout there may be no width to wrap to; the resize that brings one calls
    // cut() again.
    if (width <= 0) return;
    QTextLayout layout(full_, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList shown;
    int start = 0;
    bool more = false;
    while (true) {
      QTextLine line = layout.createLine();
      if (!line.isValid()) break;
      line.setLineWidth(width);
      // One line beyond the limit is laid out just to learn whether text is left over. With lines_
      // at 2, a valid third line sets more and is not kept.
      if (shown.size() == lines_) {
        more = true;
        break;
      }
      shown << full_.mid(line.textStart(), line.textLength());
      // After the loop this is where the last kept line begins, the point from which the text is
      // elided.
      start = line.textStart();
    }
    layout.endLayout();
    if (more && !shown.isEmpty()) {
      // The last line is replaced by all the text from its start on, elided to the width. The line
      // as wrapped would fit without being shortened and so would show no ellipsis.
      shown.back() = fontMetrics().elidedText(full_.mid(start), Qt::ElideRight, width);
    }
    for (auto& line : shown) {
      // A line that ended at a break in the text still carries that break; with the one join()
      // adds, an empty line would appear between the two.
      if (line.endsWith(QLatin1Char('\n'))) line.chop(1);
    }
    setText(shown.join(QLatin1Char('\n')));
    // The tooltip offers the whole text only when some of it was cut, and is cleared when a wider
    // label shows it all.
    setToolTip(more ? full_ : QString());
  }

  QString full_;
  int lines_;
};

// The pixmap is drawn in the accent colour of this moment and does not follow a later change of
// theme by itself.
QLabel* vaultSymbol(std::string_view symbol, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setPixmap(
      Symbols::icon(symbol, ColorRole::accent).pixmap(kVaultSymbolSize, kVaultSymbolSize));
  label->setFixedSize(kVaultSymbolSize, kVaultSymbolSize);
  return label;
}

// What rows and cards share: the menu they open (a right click, or the section's menu keys on
// their cell) and the action that selects them.
class VaultItem : public QWidget {
 public:
  // Either function may be empty: the handlers test them before the call.
  VaultItem(std::function<void()> select, std::function<void(QWidget*, QPoint)> menu)
      : select_(std::move(select)), menu_(std::move(menu)) {}

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override {
    if (menu_) menu_(this, event->globalPos());
    // Accepted even without a menu, so that the event does not travel on to the parent widget.
    event->accept();
  }

  std::function<void()> select_;

 private:
  std::function<void(QWidget*, QPoint)> menu_;
};

// A list row: the key, the name over its description (when it has one), and six bullets where
// the value would be. Every row is as tall as one with a description.
class VaultSecretRow final : public VaultItem {
 public:
  // The description comes separately from the secret, as the model's rowDescription() gives it;
  // without one the row has no second label. The stretches above and below the texts keep a lone
  // name vertically centred.
  VaultSecretRow(const VaultSecret& secret, const std::optional<std::string>& shownDescription,
                 std::function<void()> select, std::function<void(QWidget*, QPoint)> menu)
      : VaultItem(std::move(select), std::move(menu)) {
    setObjectName(QString::fromStdString("vaultRow." + secret.name));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->setSpacing(10);
    layout->addWidget(vaultSymbol(VaultListModel::itemSymbol, this), 0, Qt::AlignVCenter);
    auto* texts = new QWidget(this);
    auto* column = new QVBoxLayout(texts);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->addStretch();
    auto* name = new ElidedLabel(QString::fromStdString(secret.name), Qt::ElideRight, texts);
    name->setObjectName(QStringLiteral("vaultRowName"));
    QFont nameFont = Theme::font(TextStyle::body);
    nameFont.setWeight(QFont::Medium);
    name->setFont(nameFont);
    // With its width ignored, a long name is elided instead of pushing the bullets out of the row.
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    column->addWidget(name);
    const QFont captionFont = Theme::font(TextStyle::caption);
    if (const auto& description = shownDescription) {
      auto* detail = new ElidedLabel(QString::fromStdString(*description), Qt::ElideRight, texts);
      detail->setObjectName(QStringLiteral("vaultRowDescription"));
      detail->setFont(captionFont);
      detail->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
      setTextColor(detail, Theme::color(ColorRole::secondaryText));
      column->addWidget(detail);
    }
    column->addStretch();
    // Room for both lines (and the name's descenders), with or without a description.
    texts->setMinimumHeight(name->sizeHint().height() + 2 + QFontMetrics(captionFont).height() + 2);
    layout->addWidget(texts, 1);
    auto* bullets = new QLabel(qText(VaultListModel::bullets), this);
    bullets->setObjectName(QStringLiteral("vaultRowBullets"));
    QFont bulletFont = Theme::font(TextStyle::monospaced);
    // The bullets use the monospaced face at the caption's size, so they match the small text in
    // the row.
    bulletFont.setPixelSize(captionFont.pixelSize());
    bullets->setFont(bulletFont);
    setTextColor(bullets, Theme::color(ColorRole::tertiaryText));
    layout->addWidget(bullets, 0, Qt::AlignVCenter);
  }
};

// A grid card: the key and the name over the description ("No description" when empty) on a
// rounded fill, with the selected look; a click, Return or Space selects it.
class VaultSecretCard final : public VaultItem {
 public:
  // The selected look is applied once, here, from the flag the section passes in; the card has no
  // method to change it later.
  VaultSecretCard(const VaultSecret& secret, const std::optional<std::string>& shownDescription,
                  bool selected, std::function<void()> select,
                  std::function<void(QWidget*, QPoint)> menu)
      : VaultItem(std::move(select), std::move(menu)) {
    setObjectName(QString::fromStdString("vaultCard." + secret.name));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 14, 14, 14);
    layout->setSpacing(8);
    auto* header = new QHBoxLayout();
    header->setSpacing(8);
    header->addWidget(vaultSymbol(VaultListModel::itemSymbol, this), 0, Qt::AlignVCenter);
    auto* name = new ElidedLabel(QString::fromStdString(secret.name), Qt::ElideRight, this);
    name->setObjectName(QStringLiteral("vaultCardName"));
    QFont nameFont = Theme::font(TextStyle::callout);
    nameFont.setWeight(QFont::DemiBold);
    name->setFont(nameFont);
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    header->addWidget(name, 1);
    layout->addLayout(header);
    // The placeholder stands in only for a missing description, and the same test picks the
    // fainter colour below, so the two stay in step.
    auto* description = new VaultLinesLabel(QString::fromStdString(shownDescription.value_or(
                                                std::string(VaultListModel::noDescription))),
                                            2, this);
    description->setObjectName(QStringLiteral("vaultCardDescription"));
    description->setFont(Theme::font(TextStyle::caption));
    setTextColor(description, Theme::color(!shownDescription ? ColorRole::tertiaryText
                                                             : ColorRole::secondaryText));
    layout->addWidget(description);
    layout->addStretch();
    applyCardSelection(this, selected, kVaultCardRadius);
  }

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton && select_) select_();
    // Other buttons are accepted too, without selecting, so a right press does not reach the
    // widget behind; its menu comes through contextMenuEvent().
    event->accept();
  }
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // The outline is inset by half a pixel because a pen is centred on its path: a 1-wide line at
    // x = 0.5 covers exactly 0 to 1, while at x = 0 half of it would fall outside the widget.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kVaultCardRadius,
                         kVaultCardRadius);
    painter.fillPath(shape, Theme::color(ColorRole::controlBackground));
    painter.setPen(QPen(Theme::color(ColorRole::separator), 1));
    painter.drawPath(shape);
  }
};

}  // namespace

// Builds the widgets first, then subscribes to both models, then fills everything with refresh().
// That order matters, since refresh() uses the notices, the stack and the section without checking
// them. Both models are held by reference and must outlive the view, whose destructor still calls
// them.
VaultView::VaultView(VaultListModel& model, AppModel& appModel, QWidget* parent)
    : QWidget(parent), model_(model), appModel_(appModel) {
  setObjectName(QStringLiteral("vaultView"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  brokerNotice_ = new QLabel(this);
  brokerNotice_->setObjectName(QStringLiteral("vaultBrokerNotice"));
  brokerNotice_->setTextFormat(Qt::PlainText);
  brokerNotice_->setWordWrap(true);
  brokerNotice_->setContentsMargins(20, 12, 20, 0);
  brokerNotice_->setFont(Theme::font(TextStyle::callout));
  setTextColor(brokerNotice_, Theme::color(ColorRole::red));
  brokerNotice_->hide();
  layout->addWidget(brokerNotice_);
  refusalNotice_ = new QLabel(this);
  refusalNotice_->setObjectName(QStringLiteral("vaultRefusalNotice"));
  refusalNotice_->setTextFormat(Qt::PlainText);
  refusalNotice_->setWordWrap(true);
  refusalNotice_->setContentsMargins(20, 12, 20, 0);
  refusalNotice_->setFont(Theme::font(TextStyle::callout));
  setTextColor(refusalNotice_, Theme::color(ColorRole::orange));
  refusalNotice_->hide();
  layout->addWidget(refusalNotice_);
  stack_ = new QStackedWidget(this);
  layout->addWidget(stack_);

  prompt_ = new InspectorEmptyState(
      std::string(VaultListModel::enableSymbol), qText(VaultListModel::enableTitle),
      qText(VaultListModel::enableSummary), qText(VaultListModel::enableAction),
      [this] { model_.enableVault(); }, stack_);
  prompt_->setObjectName(QStringLiteral("vaultEnablePrompt"));
  stack_->addWidget(prompt_);

  section_ = new SelectableSectionView(stack_);
  section_->setObjectName(QStringLiteral("vaultSection"));
  section_->setGridBounds(VaultListModel::gridMin, VaultListModel::gridMax);
  section_->setEmptyState(qText(VaultListModel::emptyTitle),
                          std::string(VaultListModel::emptySymbol),
                          qText(VaultListModel::emptyDescription));
  // Both factories look the name up in shown_, so a secret has to be in that map before its name
  // is given to setItems().
  section_->setRowFactory([this](const std::string& name) { return makeRow(name); });
  section_->setCardFactory(
      [this](const std::string& name, bool selected, std::function<void()> select) {
        return makeCard(name, selected, std::move(select));
      });
  // A pick is only passed on to the model; refresh() reads the selection back from there and sets
  // it on the section.
  section_->onSelectionChanged = [this](const std::optional<std::string>& name) {
    model_.setSelectedSecretID(name);
  };
  stack_->addWidget(section_);

  modelToken_ = model_.observers.add([this] { refresh(); });
  appToken_ = appModel_.addObserver([this](AppModel::Property property) {
    // These are the app model's properties that refresh() depends on; changes to others do not
    // rebuild the list. A value that refresh() newly reads from there needs its property added
    // here.
    if (property == AppModel::Property::searchTexts || property == AppModel::Property::viewMode ||
        property == AppModel::Property::selectedSecretID ||
        property == AppModel::Property::currentSection) {
      refresh();
    }
  });
  refresh();
}

// Both callbacks capture this, so they have to be gone before the view is.
VaultView::~VaultView() {
  model_.observers.remove(modelToken_);
  appModel_.removeObserver(appToken_);
}

bool VaultView::showsPrompt() const { return stack_->currentWidget() == prompt_; }

void VaultView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Spontaneous show events come from the window system, such as when a minimised window is
  // restored. Only a show made by the application counts as the section appearing.
  if (!event->spontaneous()) model_.onAppear();
}

void VaultView::refresh() {
  const auto notice = model_.brokerNotice();
  brokerNotice_->setText(notice ? qText(*notice) : QString());
  brokerNotice_->setVisible(notice.has_value());
  const auto refusal = model_.refusalNotice();
  refusalNotice_->setText(refusal ? qText(*refusal) : QString());
  refusalNotice_->setVisible(refusal.has_value());
  // While the vault is off, the section, shown_ and lastSearch_ stay as they were; the next
  // refresh with the vault on brings them up to date.
  if (!model_.vaultEnabled()) {
    stack_->setCurrentWidget(prompt_);
    return;
  }
  stack_->setCurrentWidget(section_);
  // The search text is the vault section's own, whichever section shows now.
  const std::string search =
      appModel_.currentSection() == AppSection::vault ? appModel_.searchText() : lastSearch_;
  lastSearch_ = search;
  const auto secrets = model_.visibleSecrets(search);
  std::vector<std::string> names;
  std::vector<std::string> kept;
  std::map<std::string, VaultSecret> shown;
  for (const auto& secret : secrets) {
    names.push_back(secret.name);
    // Compared with the map of the previous refresh, which is why shown_ is replaced only after
    // the loop.
    const auto before = shown_.find(secret.name);
    // A secret whose description changed gets a new row and card.
    if (before != shown_.end() && before->second == secret) kept.push_back(secret.name);
    shown.emplace(secret.name, secret);
  }
  shown_ = std::move(shown);
  // Changed secrets are first left out and then put back, so the section meets them as new items.
  // If B changed among A, B and C, it gets A and C, then A, B and C. When each name shown was
  // there before and is unchanged, the second call alone is enough, also after a deletion.
  if (kept.size() != names.size()) section_->setItems(kept);
  section_->setItems(names);
  section_->setViewMode(appModel_.viewMode());
  // Comes last, when the items that the selection may refer to are in the section.
  section_->setSelection(model_.selectedSecretID());
}

// The actions hold the name by value, not a reference to the row's secret, because a refresh may
// replace the row and the map entry while the menu is open. The value itself is fetched only when
// Copy is triggered.
QMenu* VaultView::makeMenu(const std::string& name, QWidget* parent) {
  auto* menu = new QMenu(parent);
  menu->setObjectName(QStringLiteral("vaultSecretMenu"));
  QPointer<VaultView> self(this);
  auto* copy = menu->addAction(Symbols::icon(VaultListModel::copySymbol, ColorRole::primaryText),
                               qText(VaultListModel::copyTitle));
  copy->setObjectName(QStringLiteral("copyValueAction"));
  connect(copy, &QAction::triggered, this, [self, name] {
    if (!self) return;
    // A secret gone from the keyring leaves the clipboard as it was.
    if (const auto value = self->model_.valueToCopy(name)) copySecretToClipboard(*value);
  });
  menu->addSeparator();
  auto* remove = menu->addAction(Symbols::icon(VaultListModel::deleteSymbol, ColorRole::red),
                                 qText(VaultListModel::deleteTitle));
  remove->setObjectName(QStringLiteral("deleteAction"));
  connect(remove, &QAction::triggered, this, [self, name] {
    if (self) self->model_.deleteSecret(name);
  });
  return menu;
}

// popup() returns at once while the menu stays open, so the menu cannot be deleted here; the
// attribute makes it delete itself on closing. Its parent is the row or card, which would take it
// along if destroyed earlier.
void VaultView::openMenu(const std::string& name, QWidget* over, const QPoint& globalPosition) {
  QMenu* menu = makeMenu(name, over);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(globalPosition);
}

QWidget* VaultView::makeRow(const std::string& name) {
  const auto found = shown_.find(name);
  // A name that is no longer in the map gives no widget.
  if (found == shown_.end()) return nullptr;
  return new VaultSecretRow(
      found->second, model_.rowDescription(found->second),
      [this, name] { model_.setSelectedSecretID(name); },
      [this, name](QWidget* over, QPoint at) { openMenu(name, over, at); });
}

// Unlike a row, which selects through the model directly, a card is given its select action by the
// section.
QWidget* VaultView::makeCard(const std::string& name, bool selected, std::function<void()> select) {
  const auto found = shown_.find(name);
  if (found == shown_.end()) return nullptr;
  return new VaultSecretCard(found->second, model_.rowDescription(found->second), selected,
                             std::move(select),
                             [this, name](QWidget* over, QPoint at) { openMenu(name, over, at); });
}

}  // namespace varno
