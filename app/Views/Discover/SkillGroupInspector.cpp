/*
 * Builds an inspector for one group of skills, in which listings are ticked and then installed
 * together with a single button. The constructor makes the fixed frame once; what it shows comes
 * from the model owned here. Clicks change only the model, whose notices lead to refresh(), and
 * that writes the labels, visibility and enabled states again. The rows are rebuilt on each
 * refresh, the header only when its key changes. The observer is added after the widgets exist and
 * removed before the model goes.
 */
#include "Views/Discover/SkillGroupInspector.hpp"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

#include "Views/Components/Hairline.hpp"
#include "Views/Components/InspectorActionBar.hpp"
#include "Views/Components/InspectorContentShell.hpp"
#include "Views/Components/InspectorHeaders.hpp"
#include "Views/Components/InspectorScaffold.hpp"
#include "Views/Components/InspectorTextStyles.hpp"
#include "Views/Components/QtText.hpp"
#include "Views/Components/Symbols.hpp"
#include "Views/Components/TagChip.hpp"
#include "Views/Components/Theme.hpp"
#include "Views/Discover/WebLinkOpener.hpp"

namespace varno {
namespace {

using GroupModel = SkillGroupInstallModel;

// Callers may count on the layout being a QVBoxLayout; the source link below casts it back to that
// type.
QWidget* skillGroupColumn(QWidget* parent, int spacing) {
  auto* column = new QWidget(parent);
  auto* layout = new QVBoxLayout(column);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(spacing);
  return column;
}

QLabel* skillGroupLabel(const QString& text, TextStyle style, ColorRole role, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setFont(Theme::font(style));
  setTextColor(label, Theme::color(role));
  return label;
}

// A text button in the link look, for the selection bar and the repository link: the readable
// accent, dimmed when disabled.
QToolButton* skillGroupLink(const QString& title, TextStyle style, QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setText(title);
  button->setAutoRaise(true);
  button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  button->setCursor(Qt::PointingHandCursor);
  button->setFont(Theme::font(style));
  const QColor link =
      Theme::readable(Theme::color(ColorRole::accent), Theme::color(ColorRole::windowBackground));
  QPalette palette = button->palette();
  // The Disabled group keeps the colour it had in the button's palette, which gives the dimmed
  // look.
  for (const auto group : {QPalette::Active, QPalette::Inactive}) {
    palette.setColor(group, QPalette::ButtonText, link);
  }
  button->setPalette(palette);
  return button;
}

// A listing's row: the whole row toggles its tick, unless it is installed.
class SkillGroupListingRow final : public QWidget {
 public:
  SkillGroupListingRow(std::function<void()> toggle, QWidget* parent)
      : QWidget(parent), toggle_(std::move(toggle)) {}

 protected:
  // Labels inside the row let a press through to here, while the checkbox takes a press on its
  // mark itself, so one click toggles once.
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton && toggle_) toggle_();
    event->accept();
  }

 private:
  std::function<void()> toggle_;
};

}  // namespace

SkillGroupInspector::SkillGroupInspector(Services services, const SkillGroup& group,
                                         QWidget* parent)
    : QWidget(parent), services_(std::move(services)) {
  setObjectName(QStringLiteral("skillGroupInspector"));
  // Made before the widgets, because their callbacks and the first refresh() go through it.
  model_ = std::make_unique<GroupModel>(services_.model, group);

  header_ = skillGroupColumn(this, 0);

  auto* trailing = skillGroupColumn(this, 0);
  installButton_ = new InspectorActionButton(
      QStringLiteral("Install"), std::string("arrow.down.circle"),
      InspectorActionButton::Kind::primary, false, [this] { model_->installSelected(); });
  installButton_->setObjectName(QStringLiteral("installSkills"));
  trailing->layout()->addWidget(installButton_);
  auto* bottom = new InspectorActionBar(nullptr, trailing, this);

  auto* scaffold = new InspectorScaffold(header_, bottom, true, this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(scaffold);

  auto* content = skillGroupColumn(scaffold->body(), 10);
  selectionBar_ = new QWidget(content);
  auto* bar = new QHBoxLayout(selectionBar_);
  bar->setContentsMargins(0, 0, 0, 0);
  bar->setSpacing(12);
  // Made early so that its caption font can give the size of the mark: a text height of 14 makes a
  // 14 by 14 symbol. It gets its final parent further down.
  allInstalled_ = new QLabel(content);
  allInstalled_->setObjectName(QStringLiteral("allInstalled"));
  allInstalled_->setFont(Theme::font(TextStyle::caption));
  setTextColor(allInstalled_, Theme::color(ColorRole::green));
  const int side = allInstalled_->fontMetrics().height();
  {
    // The mark and the words side by side.
    auto* row = new QWidget(content);
    row->setObjectName(QStringLiteral("allInstalledRow"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(5);
    auto* mark = new QLabel(row);
    mark->setPixmap(Symbols::icon("checkmark.circle.fill", ColorRole::green).pixmap(side, side));
    line->addWidget(mark);
    // refresh() shows and hides the whole line through allInstalled_->parentWidget(), so the label
    // has to stay a direct child of this row.
    allInstalled_->setParent(row);
    allInstalled_->setText(qText(GroupModel::allInstalledText));
    line->addWidget(allInstalled_);
    line->addStretch(1);
    content->layout()->addWidget(row);
  }
  selectAll_ = skillGroupLink(qText(GroupModel::selectAllTitle), TextStyle::caption, selectionBar_);
  selectAll_->setObjectName(QStringLiteral("selectAll"));
  connect(selectAll_, &QToolButton::clicked, this, [this] { model_->selectAll(); });
  bar->addWidget(selectAll_);
  selectNone_ =
      skillGroupLink(qText(GroupModel::selectNoneTitle), TextStyle::caption, selectionBar_);
  selectNone_->setObjectName(QStringLiteral("selectNone"));
  connect(selectNone_, &QToolButton::clicked, this, [this] { model_->selectNone(); });
  bar->addWidget(selectNone_);
  bar->addStretch(1);
  selectedCount_ = skillGroupLabel({}, TextStyle::caption, ColorRole::secondaryText, selectionBar_);
  selectedCount_->setObjectName(QStringLiteral("selectedCount"));
  bar->addWidget(selectedCount_);
  content->layout()->addWidget(selectionBar_);
  content->layout()->addWidget(hairline(content));

  rows_ = skillGroupColumn(content, 0);
  rows_->setObjectName(QStringLiteral("listingRows"));
  content->layout()->addWidget(rows_);

  // The hairline is inside the block, so hiding the block when there is no progress takes the line
  // away too. The source block below is made the same way.
  progressBlock_ = skillGroupColumn(content, 10);
  progressBlock_->layout()->addWidget(hairline(progressBlock_));
  progress_ = skillGroupLabel({}, TextStyle::caption, ColorRole::secondaryText, progressBlock_);
  progress_->setObjectName(QStringLiteral("installProgress"));
  progress_->setWordWrap(true);
  progressBlock_->layout()->addWidget(progress_);
  content->layout()->addWidget(progressBlock_);

  sourceBlock_ = skillGroupColumn(content, 10);
  sourceBlock_->layout()->addWidget(hairline(sourceBlock_));
  source_ = skillGroupLink(qText(GroupModel::sourceTitle), TextStyle::callout, sourceBlock_);
  source_->setObjectName(QStringLiteral("viewSource"));
  source_->setIcon(Symbols::icon("link", ColorRole::accent));
  // The address is read at the click, not at construction, so it belongs to the group shown at
  // that time; without one the click does nothing.
  connect(source_, &QToolButton::clicked, this, [this] {
    if (const auto url = model_->sourceURL()) openWebLink(services_.openURL, *url);
  });
  // QLayout itself has no addWidget() with an alignment, hence the cast. AlignLeft keeps the
  // button at its own width, so the empty space beside it is not clickable.
  static_cast<QVBoxLayout*>(sourceBlock_->layout())->addWidget(source_, 0, Qt::AlignLeft);
  content->layout()->addWidget(sourceBlock_);
  scaffold->body()->addWidget(content);

  // Subscribed last, since refresh() writes to widgets made all through the constructor; the first
  // call fills them without waiting for a notice.
  token_ = model_->addObserver([this] { refresh(); });
  refresh();
}

// The observer captures this, so it is removed while the model is still there.
SkillGroupInspector::~SkillGroupInspector() { model_->removeObserver(token_); }

void SkillGroupInspector::setGroup(const SkillGroup& group) { model_->setGroup(group); }

void SkillGroupInspector::refresh() {
  rebuildHeader();
  // One flag drives both, so either the all-installed line or the selection bar is shown, never
  // both.
  const bool allInstalled = model_->allInstalled();
  allInstalled_->parentWidget()->setVisible(allInstalled);
  selectionBar_->setVisible(!allInstalled);
  selectAll_->setEnabled(model_->canSelectAll());
  selectNone_->setEnabled(model_->canSelectNone());
  selectedCount_->setText(QString::fromStdString(model_->selectedText()));
  rebuildRows();
  const auto& progress = model_->progressText();
  progressBlock_->setVisible(progress.has_value());
  progress_->setText(progress ? QString::fromStdString(*progress) : QString());
  const auto source = model_->sourceURL();
  sourceBlock_->setVisible(source.has_value());
  source_->setToolTip(source ? QString::fromStdString(*source) : QString());
  installButton_->setText(QString::fromStdString(model_->installButtonTitle()));
  installButton_->setEnabled(model_->installEnabled());
}

void SkillGroupInspector::rebuildHeader() {
  const auto& group = model_->group();
  // Id and detail form the key of the header. While neither changes, the header and its avatar
  // stay as they are through a refresh; another group, or a new detail for the same one, has them
  // built again.
  const std::string key = group.id + "\n" + group.detail();
  if (key == headerFor_) return;
  headerFor_ = key;
  // takeAt() hands over the layout item but not the widget inside it, so both are deleted. It
  // returns null once the layout is empty, which ends the loop.
  while (auto* item = header_->layout()->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  auto* tag =
      new TagChip(QString::fromStdString(group.detail()), Theme::color(ColorRole::secondaryText),
                  std::nullopt, TagChip::Size::mini);
  tag->setObjectName(QStringLiteral("groupDetail"));
  auto* header = new InspectorIconHeader(services_.imageCache, model_->avatarURL(), "lightbulb",
                                         QString::fromStdString(group.repo),
                                         QString::fromStdString(group.owner), 28, tag, header_);
  header->setObjectName(QStringLiteral("skillGroupHeader"));
  header_->layout()->addWidget(header);
  header->show();
}

// The rows keep no state from one refresh to the next: ticks and installed marks are read from the
// model again each time. A group without skills leaves the column empty.
void SkillGroupInspector::rebuildRows() {
  auto* layout = rows_->layout();
  // A row may be what was clicked: the old ones leave now and go once the click has returned.
  while (auto* item = layout->takeAt(0)) {
    if (auto* widget = item->widget()) {
      widget->hide();
      widget->deleteLater();
    }
    delete item;
  }
  for (const auto& listing : model_->group().skills) {
    const bool installed = model_->isInstalled(listing);
    // Copied, because the callbacks below outlive this pass of the loop and perhaps the listing
    // itself.
    const std::string id = listing.id;
    auto* row = new SkillGroupListingRow(
        [this, id, installed] {
          if (!installed) model_->toggle(id);
        },
        rows_);
    row->setObjectName(QString::fromStdString("listing." + id));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 2, 0, 2);
    line->setSpacing(10);
    if (installed) {
      auto* mark = new QLabel(row);
      mark->setPixmap(Symbols::icon("checkmark.circle.fill", ColorRole::green).pixmap(16, 16));
      // As wide as the tick in the other branch, so the names line up.
      mark->setFixedWidth(18);
      line->addWidget(mark);
    } else {
      auto* tick = new QCheckBox(row);
      tick->setObjectName(QStringLiteral("listingTick"));
      tick->setAccessibleName(QString::fromStdString(listing.name));
      tick->setFixedWidth(18);
      // Set before the connection is made, and setChecked() does not send clicked in any case, so
      // filling in the state cannot toggle the model back.
      tick->setChecked(model_->isSelected(id));
      connect(tick, &QCheckBox::clicked, this, [this, id] { model_->toggle(id); });
      line->addWidget(tick);
    }
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    auto* name = skillGroupLabel(QString::fromStdString(listing.name), TextStyle::callout,
                                 ColorRole::primaryText, row);
    name->setObjectName(QStringLiteral("listingName"));
    texts->addWidget(name);
    auto* installs = skillGroupLabel(QString::fromStdString(GroupModel::installsText(listing)),
                                     TextStyle::caption2, ColorRole::tertiaryText, row);
    installs->setObjectName(QStringLiteral("listingInstalls"));
    texts->addWidget(installs);
    // The texts take all the spare width, which puts the installed label at the right edge.
    line->addLayout(texts, 1);
    line->addSpacing(4);
    if (installed) {
      auto* done = skillGroupLabel(qText(GroupModel::installedText), TextStyle::caption2,
                                   ColorRole::green, row);
      done->setObjectName(QStringLiteral("listingInstalled"));
      line->addWidget(done);
    }
    layout->addWidget(row);
    row->show();
  }
}

}  // namespace varno
