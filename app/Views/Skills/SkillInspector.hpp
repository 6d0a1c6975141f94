#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "ViewModels/Skills/SkillInspectorModel.hpp"

class QLabel;

namespace varno {

class InspectorActionButton;
class InspectorMarkdownEditor;
class InspectorScaffold;
class ToggleSwitch;

// The inspector of the selected library skill: its title, description, token estimate, Active
// switch and tags over the markdown editor of its draft; Delete, Update (while its repository
// holds newer instructions) and Save. The window keeps one while skills stay selected and hands
// it each new skill with `setSkill`, so the draft rules of its model hold across selections.
class SkillInspector final : public QWidget {
 public:
  struct Services {
    AgentSkillManager& library;
    SkillCatalog& catalog;
    Dispatcher& dispatcher;
    // How an update fetches the skill's SKILL.md from its repository (on a worker thread).
    SkillInspectorModel::FetchDetail fetchDetail;
  };

  SkillInspector(Services services, const AgentSkill& skill, std::function<void()> onDelete,
                 QWidget* parent = nullptr);
  ~SkillInspector() override;

  void setSkill(const AgentSkill& skill);
  SkillInspectorModel& model() { return *model_; }
  void refresh();

 private:
  void rebuildHeader();
  void rebuildTags();

  std::unique_ptr<SkillInspectorModel> model_;
  ObserverList::Token token_ = 0;
  std::string headerFor_;
  std::vector<std::string> tagsFor_;
  bool tagsBuilt_ = false;
  QWidget* header_;
  InspectorScaffold* scaffold_;
  QWidget* details_;
  QLabel* description_;
  QLabel* tokensSymbol_;
  QLabel* tokens_;
  ToggleSwitch* active_;
  QWidget* tagsDivider_;
  QWidget* tagsSection_;
  QWidget* tags_;
  QWidget* editorDivider_;
  InspectorMarkdownEditor* editor_;
  InspectorActionButton* update_;
  InspectorActionButton* save_;
};

}  // namespace varno
