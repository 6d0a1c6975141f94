/*
 * Shows one rule through a loop around `model_`: the controls write user input into the model, the
 * model notifies its observer, and refresh() copies the model's state back into the widgets.
 * setRule() likewise just tells the model, so the widgets are built once and reused for each rule,
 * apart from the header, which is rebuilt when its texts change. The constructor has to load the
 * rule, build the widgets and then start observing, in that order; the destructor ends the
 * observation.
 */
#include "Views/Rules/RuleInspector.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "Views/Components/Hairline.hpp"
#include "Views/Components/InspectorActionBar.hpp"
#include "Views/Components/InspectorContentShell.hpp"
#include "Views/Components/InspectorHeaders.hpp"
#include "Views/Components/InspectorMarkdownEditor.hpp"
#include "Views/Components/InspectorScaffold.hpp"
#include "Views/Components/InspectorSwitchRow.hpp"
#include "Views/Components/InspectorTextStyles.hpp"
#include "Views/Components/QtText.hpp"
#include "Views/Components/TagChip.hpp"
#include "Views/Components/Theme.hpp"
#include "Views/Components/ToggleSwitch.hpp"
#include "Views/Rules/RulesTintColor.hpp"

namespace varno {
namespace {

// Starts without text, which refresh() supplies. Plain text keeps characters that look like markup
// visible as written.
QLabel* ruleInspectorCaption(const QString& name, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setObjectName(name);
  label->setFont(Theme::font(TextStyle::caption));
  setTextColor(label, Theme::color(ColorRole::secondaryText));
  label->setWordWrap(true);
  label->setTextFormat(Qt::PlainText);
  return label;
}

}  // namespace

RuleInspector::RuleInspector(SystemRuleManager& rules, const SystemRule& rule,
                             std::function<void()> onDelete, ChooseFolder chooseFolder,
                             QWidget* parent)
    : QWidget(parent), model_(rules, std::move(onDelete), std::move(chooseFolder)) {
  setObjectName(QStringLiteral("ruleInspector"));
  // Runs before the observer is registered, so a notification from it cannot reach refresh() while
  // the widget pointers are still unset.
  model_.show(rule);

  header_ = new QWidget(this);
  auto* headerLayout = new QVBoxLayout(header_);
  headerLayout->setContentsMargins(0, 0, 0, 0);
  auto* remove = new InspectorActionButton(
      qText(RuleInspectorModel::deleteTitle), std::string(RuleInspectorModel::deleteSymbol),
      InspectorActionButton::Kind::destructive, true, [this] { model_.deleteRule(); });
  remove->setObjectName(QStringLiteral("deleteRule"));
  auto* trailing = new QWidget(this);
  auto* trailingRow = new QHBoxLayout(trailing);
  trailingRow->setContentsMargins(0, 0, 0, 0);
  trailingRow->setSpacing(8);
  auto* deploy = new InspectorActionButton(
      qText(RuleInspectorModel::deployTitle), std::string(RuleInspectorModel::deploySymbol),
      InspectorActionButton::Kind::secondary, true, [this] { model_.deploy(); });
  deploy->setObjectName(QStringLiteral("deployRule"));
  trailingRow->addWidget(deploy);
  // Kept as a member because refresh() switches it on and off with the model; Delete and Deploy
  // are locals, as nothing changes them later.
  save_ = new InspectorActionButton(
      qText(RuleInspectorModel::saveTitle), std::string(RuleInspectorModel::saveSymbol),
      InspectorActionButton::Kind::primary, false, [this] { model_.save(); });
  save_->setObjectName(QStringLiteral("saveRule"));
  trailingRow->addWidget(save_);
  auto* bottom = new InspectorActionBar(remove, trailing, this);

  scaffold_ = new InspectorScaffold(header_, bottom, true, this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(scaffold_);
  auto* body = scaffold_->body();

  // The helper returns the row and stores the switch inside it through `&active_`. Both are needed
  // later: the row to hide, the switch to check.
  activeRow_ = inspectorSwitchRow(qText(RuleInspectorModel::activeLabel), body, &active_);
  active_->setObjectName(QStringLiteral("ruleInspectorActive"));
  // Listening to `clicked` rather than `toggled` keeps the setChecked() in refresh() from being
  // written back to the model as if the user had done it.
  connect(active_, &QAbstractButton::clicked, this,
          [this](bool checked) { model_.setActive(checked); });
  body->addWidget(activeRow_);

  // The dividers are members so that refresh() can hide them with their sections; otherwise a lone
  // line would remain.
  editorDivider_ = hairline(body);
  body->addWidget(editorDivider_);
  editor_ = new InspectorMarkdownEditor(qText(RuleInspectorModel::editorTitle),
                                        RuleInspectorModel::editorCollapsedHeight, body);
  editor_->setObjectName(QStringLiteral("ruleMarkdown"));
  editor_->onTextChanged = [this](const QString& text) {
    model_.setDraftContent(text.toStdString());
  };
  // The expanded state lives in the model, from which refresh() restores it.
  editor_->onExpandedChanged = [this](bool expanded) { model_.setEditorExpanded(expanded); };
  body->addWidget(editor_);

  deployDivider_ = hairline(body);
  body->addWidget(deployDivider_);
  deploySection_ = new QWidget(body);
  deploySection_->setObjectName(QStringLiteral("ruleDeploySection"));
  auto* deployColumn = new QVBoxLayout(deploySection_);
  deployColumn->setContentsMargins(0, 0, 0, 0);
  deployColumn->setSpacing(8);
  auto* deployHeader = new QLabel(qText(RuleInspectorModel::deployHeader), deploySection_);
  applyInspectorSectionHeader(deployHeader);
  deployColumn->addWidget(deployHeader);
  deployExplanation_ =
      ruleInspectorCaption(QStringLiteral("ruleDeployExplanation"), deploySection_);
  deployColumn->addWidget(deployExplanation_);
  deployNote_ = ruleInspectorCaption(QStringLiteral("ruleDeployNote"), deploySection_);
  deployNote_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  deployColumn->addWidget(deployNote_);
  body->addWidget(deploySection_);

  // Registered last, when every widget that refresh() touches exists. The direct call after it
  // draws the rule loaded at the top, before anyone was observing.
  token_ = model_.addObserver([this] { refresh(); });
  refresh();
}

// The observer captures `this`, so it must be gone before the widget is torn down.
RuleInspector::~RuleInspector() { model_.removeObserver(token_); }

void RuleInspector::setRule(const SystemRule& rule) { model_.show(rule); }

void RuleInspector::rebuildHeader() {
  // The three header texts joined by line breaks, such as "a.md\n12 tok\nX". An unchanged key
  // skips the rebuild, since refresh() also runs for changes that do not concern the header.
  const std::string key = model_.title() + '\n' + model_.subtitle() + '\n' + model_.editorChip();
  if (!header_->layout()->isEmpty() && key == headerFor_) return;
  headerFor_ = key;
  // takeAt() hands over the layout item, and deleting an item does not delete its widget, so both
  // are deleted, the widget first because it is reached through the item. At the end takeAt()
  // returns null and stops the loop.
  while (auto* item = header_->layout()->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  auto* chip =
      new TagChip(qText(model_.editorChip()), std::nullopt, std::nullopt, TagChip::Size::small);
  chip->setObjectName(QStringLiteral("ruleEditorChip"));
  auto* header = new InspectorTitleHeader(qText(model_.title()), std::nullopt,
                                          qText(model_.subtitle()), chip, header_);
  header->setObjectName(QStringLiteral("ruleHeader"));
  header_->layout()->addWidget(header);
  // A child created under a parent already on screen starts hidden. Showing it also matters for
  // the isEmpty() test above, because a layout counts hidden widgets as empty.
  header->show();
}

void RuleInspector::refresh() {
  rebuildHeader();
  // One flag governs the switch row, the deploy section and both dividers; the markdown editor
  // stays visible either way.
  const bool details = model_.showsSwitchAndDeploy();
  active_->setChecked(model_.isActive());
  activeRow_->setVisible(details);
  editorDivider_->setVisible(details);
  editor_->setText(qText(model_.draftContent()));
  editor_->setExpanded(model_.editorExpanded());
  deployDivider_->setVisible(details);
  deploySection_->setVisible(details);
  deployExplanation_->setText(qText(model_.deployExplanation()));
  const auto& note = model_.deployNote();
  // Without a note the label is emptied as well as hidden, so the previous text does not linger in
  // it.
  deployNote_->setText(qText(note.value_or("")));
  setTextColor(deployNote_, rulesColor(model_.deployNoteTint()));
  deployNote_->setVisible(note.has_value());
  scaffold_->setScrollsContent(model_.scrollsContent());
  save_->setEnabled(model_.isSaveEnabled());
}

}  // namespace varno
