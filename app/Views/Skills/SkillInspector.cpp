/*
 * Builds the inspector's widgets once in the constructor and from then on only copies the model's
 * state into them. Buttons, switch and editor call the model; the model's observer calls
 * refresh(), which reads everything back, so no widget is the source of what it shows. The title
 * header and the tag chips are the parts torn down and made anew, and each remembers the value it
 * was built from so that an unchanged one is left alone. The model has to be showing a skill
 * before the first refresh, and the observer is removed before the model goes.
 */
#include "Views/Skills/SkillInspector.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QVBoxLayout>
#include <vector>

#include "Views/Components/Hairline.hpp"
#include "Views/Components/InspectorActionBar.hpp"
#include "Views/Components/InspectorContentShell.hpp"
#include "Views/Components/InspectorHeaders.hpp"
#include "Views/Components/InspectorMarkdownEditor.hpp"
#include "Views/Components/InspectorScaffold.hpp"
#include "Views/Components/InspectorSwitchRow.hpp"
#include "Views/Components/InspectorTextStyles.hpp"
#include "Views/Components/QtText.hpp"
#include "Views/Components/Symbols.hpp"
#include "Views/Components/TagChip.hpp"
#include "Views/Components/Theme.hpp"
#include "Views/Components/ToggleSwitch.hpp"

namespace varno {
namespace {

// The tags in order, 6 apart, wrapping onto further rows where the inspector is too narrow for
// one, so no tag is cut off.
class SkillInspectorTagFlow final : public QLayout {
 public:
  // Giving the parent to QLayout installs this layout on that widget, which then owns it. The
  // margins stay at zero because place() does not read them.
  explicit SkillInspectorTagFlow(QWidget* parent) : QLayout(parent) {
    setContentsMargins(0, 0, 0, 0);
    setSpacing(6);
  }
  // QLayout leaves its items to the subclass. Only the layout items are deleted here; the chips
  // belong to their parent widget.
  ~SkillInspectorTagFlow() override {
    while (auto* item = takeAt(0)) delete item;
  }

  // The layout owns the item from here on, until takeAt() hands it to a caller.
  void addItem(QLayoutItem* item) override { items_.push_back(item); }
  int count() const override { return int(items_.size()); }
  // Null past the end is how Qt finds the last item when it walks a layout.
  QLayoutItem* itemAt(int index) const override {
    return index >= 0 && index < count() ? items_[std::size_t(index)] : nullptr;
  }
  // The caller owns what it gets. Later items move down by one, so repeated takeAt(0) empties the
  // layout and ends on null.
  QLayoutItem* takeAt(int index) override {
    if (index < 0 || index >= count()) return nullptr;
    QLayoutItem* item = items_[std::size_t(index)];
    items_.erase(items_.begin() + index);
    return item;
  }
  Qt::Orientations expandingDirections() const override { return {}; }
  bool hasHeightForWidth() const override { return true; }
  // A dry run of place(): the same wrapping as the real one, with no item moved, so the height
  // promised and the height used agree.
  int heightForWidth(int width) const override { return place(QRect(0, 0, width, 0), false); }
  void setGeometry(const QRect& rect) override {
    QLayout::setGeometry(rect);
    place(rect, true);
  }
  QSize sizeHint() const override { return minimumSize(); }
  // The largest single item, not a whole row: the flow may shrink until each row holds one chip,
  // and the height of the rows comes from heightForWidth().
  QSize minimumSize() const override {
    QSize size;
    for (const auto* item : items_) size = size.expandedTo(item->minimumSize());
    return size;
  }

 private:
  // Walks the items left to right and returns the height used. At width 100, chips 40, 50 and 30
  // wide and 20 high go to x 0 and 46, then the third would end at 132, so it wraps to y 26 and
  // the result is 46. Without items the result is 0.
  int place(const QRect& rect, bool apply) const {
    int x = rect.x();
    int y = rect.y();
    int rowHeight = 0;
    for (auto* item : items_) {
      const QSize hint = item->sizeHint();
      // QRect::right() is one less than the true edge, hence the + 1. The first test keeps an item
      // wider than the whole row where it is, instead of leaving an empty row above it.
      if (x > rect.x() && x + hint.width() > rect.right() + 1) {
        x = rect.x();
        y += rowHeight + spacing();
        rowHeight = 0;
      }
      if (apply) item->setGeometry(QRect(QPoint(x, y), hint));
      x += hint.width() + spacing();
      rowHeight = std::max(rowHeight, hint.height());
    }
    return y + rowHeight - rect.y();
  }

  std::vector<QLayoutItem*> items_;
};

// The layout is a QVBoxLayout, which the constructor's cast of the details layout relies on.
QWidget* skillInspectorColumn(QWidget* parent, int spacing) {
  auto* column = new QWidget(parent);
  auto* layout = new QVBoxLayout(column);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(spacing);
  return column;
}

// A layout item does not own its widget, so both are deleted, and at once rather than in a later
// event.
void skillInspectorClear(QLayout* layout) {
  while (auto* item = layout->takeAt(0)) {
    delete item->widget();
    delete item;
  }
}

}  // namespace

SkillInspector::SkillInspector(Services services, const AgentSkill& skill,
                               std::function<void()> onDelete, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("skillInspector"));
  model_ =
      std::make_unique<SkillInspectorModel>(services.library, services.catalog, services.dispatcher,
                                            std::move(services.fetchDetail), std::move(onDelete));
  // Shown before the observer is added, so nothing calls refresh() while the widgets are still
  // missing.
  model_->show(skill);

  header_ = skillInspectorColumn(this, 0);
  auto* remove = new InspectorActionButton(
      qText(SkillInspectorModel::deleteTitle), std::string(SkillInspectorModel::deleteSymbol),
      InspectorActionButton::Kind::destructive, true, [this] { model_->deleteSkill(); });
  remove->setObjectName(QStringLiteral("deleteSkill"));
  auto* trailing = new QWidget(this);
  auto* trailingRow = new QHBoxLayout(trailing);
  trailingRow->setContentsMargins(0, 0, 0, 0);
  trailingRow->setSpacing(8);
  update_ = new InspectorActionButton(
      QStringLiteral("Update"), std::string(SkillInspectorModel::updateSymbol),
      InspectorActionButton::Kind::secondary, true, [this] { model_->updateFromSource(); });
  update_->setObjectName(QStringLiteral("updateSkill"));
  trailingRow->addWidget(update_);
  save_ = new InspectorActionButton(
      qText(SkillInspectorModel::saveTitle), std::string(SkillInspectorModel::saveSymbol),
      InspectorActionButton::Kind::primary, false, [this] { model_->save(); });
  save_->setObjectName(QStringLiteral("saveSkill"));
  trailingRow->addWidget(save_);
  auto* bottom = new InspectorActionBar(remove, trailing, this);

  scaffold_ = new InspectorScaffold(header_, bottom, true, this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(scaffold_);
  auto* body = scaffold_->body();

  // Details: the description, the estimate, the switch.
  details_ = skillInspectorColumn(body, 6);
  details_->setObjectName(QStringLiteral("skillDetails"));
  description_ = new QLabel(details_);
  description_->setObjectName(QStringLiteral("skillDescription"));
  description_->setFont(Theme::font(TextStyle::callout));
  setTextColor(description_, Theme::color(ColorRole::secondaryText));
  description_->setWordWrap(true);
  // QLabel would otherwise guess the format and could render a description that looks like markup.
  description_->setTextFormat(Qt::PlainText);
  details_->layout()->addWidget(description_);
  auto* tokensRow = new QHBoxLayout();
  tokensRow->setSpacing(4);
  tokensSymbol_ = new QLabel(details_);
  tokensSymbol_->setPixmap(
      Symbols::icon(std::string(SkillInspectorModel::tokensSymbol), ColorRole::tertiaryText)
          .pixmap(11, 11));
  tokensRow->addWidget(tokensSymbol_);
  tokens_ = new QLabel(details_);
  tokens_->setObjectName(QStringLiteral("skillTokens"));
  // The theme's caption face has digits of one width, so the estimate does not shift the line.
  tokens_->setFont(Theme::font(TextStyle::caption));
  setTextColor(tokens_, Theme::color(ColorRole::tertiaryText));
  tokensRow->addWidget(tokens_);
  tokensRow->addStretch(1);
  // QLayout itself has no addLayout(), so the box layout made by skillInspectorColumn() is cast
  // back to its type.
  static_cast<QVBoxLayout*>(details_->layout())->addLayout(tokensRow);
  // The row sets active_ through the pointer passed here, so the lines using it must follow.
  details_->layout()->addWidget(
      inspectorSwitchRow(qText(SkillInspectorModel::activeTitle), details_, &active_, 4));
  active_->setObjectName(QStringLiteral("skillActive"));
  // Uses clicked, which setChecked() does not emit, so refresh() can set the switch without
  // writing back to the model.
  connect(active_, &QAbstractButton::clicked, this,
          [this](bool checked) { model_->setActive(checked); });
  body->addWidget(details_);

  // Tags, with the divider above them.
  tagsDivider_ = hairline(body);
  tagsDivider_->setObjectName(QStringLiteral("skillTagsDivider"));
  body->addWidget(tagsDivider_);
  tagsSection_ = skillInspectorColumn(body, 8);
  tagsSection_->setObjectName(QStringLiteral("skillTags"));
  auto* tagsTitle = new QLabel(qText(SkillInspectorModel::tagsHeader), tagsSection_);
  applyInspectorSectionHeader(tagsTitle);
  tagsSection_->layout()->addWidget(tagsTitle);
  tags_ = new QWidget(tagsSection_);
  tags_->setObjectName(QStringLiteral("skillTagChips"));
  new SkillInspectorTagFlow(tags_);
  tagsSection_->layout()->addWidget(tags_);
  body->addWidget(tagsSection_);

  editorDivider_ = hairline(body);
  editorDivider_->setObjectName(QStringLiteral("skillEditorDivider"));
  body->addWidget(editorDivider_);
  editor_ = new InspectorMarkdownEditor(qText(SkillInspectorModel::editorTitle),
                                        SkillInspectorModel::editorCollapsedHeight, body);
  editor_->setObjectName(QStringLiteral("skillMarkdown"));
  // The draft lives in the model; refresh() sets the editor's text from there.
  editor_->onTextChanged = [this](const QString& text) {
    model_->setDraftContent(text.toStdString());
  };
  editor_->onExpandedChanged = [this](bool expanded) { model_->setEditorExpanded(expanded); };
  body->addWidget(editor_);

  // Last, because refresh() touches every widget made above. The direct call draws the first
  // state.
  token_ = model_->addObserver([this] { refresh(); });
  refresh();
}

// The child widgets outlive model_, as QWidget's own destructor deletes them after the members are
// gone.
SkillInspector::~SkillInspector() { model_->removeObserver(token_); }

// Does not refresh by itself: the widgets follow through the observer.
void SkillInspector::setSkill(const AgentSkill& skill) { model_->show(skill); }

void SkillInspector::rebuildHeader() {
  const std::string title = model_->title();
  // The empty check lets the first call build a header even for an empty title, which equals the
  // initial headerFor_.
  if (!header_->layout()->isEmpty() && title == headerFor_) return;
  headerFor_ = title;
  skillInspectorClear(header_->layout());
  auto* header = new InspectorTitleHeader(QString::fromStdString(title), std::nullopt, std::nullopt,
                                          nullptr, header_);
  header->setObjectName(QStringLiteral("skillHeader"));
  header_->layout()->addWidget(header);
  // A layout counts a hidden widget as empty, so the check above could miss this header and build
  // it again.
  header->show();
}

void SkillInspector::rebuildTags() {
  const auto tags = model_->tags();
  // The flag tells "never built" from "built with no tags", since both leave tagsFor_ empty.
  if (tagsBuilt_ && tags == tagsFor_) return;
  tagsBuilt_ = true;
  tagsFor_ = tags;
  skillInspectorClear(tags_->layout());
  for (const auto& tag : tags) {
    auto* chip = new TagChip(QString::fromStdString(tag), std::nullopt, std::nullopt,
                             TagChip::Size::regular, tags_);
    chip->setObjectName(QStringLiteral("skillTag"));
    tags_->layout()->addWidget(chip);
    // The layout item of a hidden widget reports a zero size, so place() would give the chip no
    // room.
    chip->show();
  }
}

// Runs in full on each notice from the model, so every step has to bear repeating with unchanged
// values.
void SkillInspector::refresh() {
  rebuildHeader();
  const bool details = model_->showsDetails();
  description_->setText(QString::fromStdString(model_->description()));
  description_->setVisible(model_->showsDescription());
  tokens_->setText(QString::fromStdString(model_->tokensText()));
  active_->setChecked(model_->isActive());
  details_->setVisible(details);
  rebuildTags();
  // The tags and dividers are siblings of details_ in the body, not its children, so hiding the
  // details does not hide them. The editor is not hidden here in either case.
  tagsDivider_->setVisible(details && model_->showsTags());
  tagsSection_->setVisible(details && model_->showsTags());
  editorDivider_->setVisible(details);
  editor_->setText(QString::fromStdString(model_->draftContent()));
  editor_->setExpanded(model_->editorExpanded());
  // Also when it stays: the body then re-reads whether the editor expands.
  scaffold_->setScrollsContent(model_->scrollsContent());
  update_->setVisible(model_->showsUpdate());
  update_->setText(qText(model_->updateTitle()));
  update_->setEnabled(model_->updateEnabled());
  save_->setEnabled(model_->isSaveEnabled());
}

}  // namespace varno
