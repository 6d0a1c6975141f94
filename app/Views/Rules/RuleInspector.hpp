#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "ViewModels/Rules/RuleInspectorModel.hpp"

class QLabel;

namespace varno {

class InspectorActionButton;
class InspectorMarkdownEditor;
class InspectorScaffold;
class ToggleSwitch;

// The inspector of the selected rule: its file name, estimate and editor chip over the "Active"
// switch, the markdown editor of its draft and the deploy section; Delete, "Deploy…" and Save.
// The window keeps one while rules stay selected and hands it each rule with `setRule`, so the
// draft stays with the rule it was loaded from.
class RuleInspector final : public QWidget {
 public:
  RuleInspector(SystemRuleManager& rules, const SystemRule& rule, std::function<void()> onDelete,
                ChooseFolder chooseFolder, QWidget* parent = nullptr);
  ~RuleInspector() override;

  void setRule(const SystemRule& rule);
  RuleInspectorModel& model() { return model_; }
  void refresh();

 private:
  void rebuildHeader();

  RuleInspectorModel model_;
  ObserverList::Token token_ = 0;
  std::string headerFor_;
  QWidget* header_;
  InspectorScaffold* scaffold_;
  QWidget* activeRow_;
  ToggleSwitch* active_;
  QWidget* editorDivider_;
  InspectorMarkdownEditor* editor_;
  QWidget* deployDivider_;
  QWidget* deploySection_;
  QLabel* deployExplanation_;
  QLabel* deployNote_;
  InspectorActionButton* save_;
};

}  // namespace varno
