#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <map>
#include <string>

#include "ViewModels/Skills/SkillsShelfModel.hpp"

class QLabel;
class QMenu;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace varno {

class ImageCache;
class OverlayHost;
class SelectableSectionView;
class ToggleSwitch;

// The skills section's screen over its shelf model: the shelf (stack cards and rows, skill cards
// and rows, in the window's list or grid mode) or one stack opened with its header ("All
// Skills", icon, name, count, id line, description, the activate-all switch, the "Rename…" /
// "Ungroup" menu of a stack of the user's) over its skills. Every skill cell carries the skill
// menu as its context menu; the stack name sheet shows through the window's overlay host.
class SkillsView final : public QWidget {
 public:
  SkillsView(AppModel& app, AgentSkillManager& library, SkillCatalog& catalog,
             SkillStackStore& stacks, std::string service, ImageCache* icons,
             QWidget* parent = nullptr);
  ~SkillsView() override;

  SkillsShelfModel& model() { return model_; }
  void setOverlayHost(OverlayHost* overlay) { overlay_ = overlay; }
  SelectableSectionView* shelf() const { return shelf_; }
  SelectableSectionView* stackSkills() const { return stackSkills_; }
  // Whether the open stack's page shows (else the shelf).
  bool showsStack() const;
  // The skill menu as a cell's context menu shows it (tests drive it).
  QMenu* makeSkillMenu(const AgentSkill& skill, QWidget* parent);

  void refresh();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  // A cell's content, built again in place whenever what it shows changes.
  struct Slot {
    QPointer<QWidget> holder;
    bool card = false;
    bool selected = false;
    std::function<void()> select;
  };

  QWidget* makeShelfCell(const std::string& id, bool card, bool selected,
                         std::function<void()> select);
  QWidget* makeStackCell(const std::string& id, bool card, bool selected,
                         std::function<void()> select);
  QWidget* holderFor(std::map<std::string, Slot>& slots, const std::string& id, bool card,
                     bool selected, std::function<void()> select);
  void fill(std::map<std::string, Slot>& slots, const std::string& key, bool inStack);
  QWidget* skillContent(const AgentSkill& skill, bool card, bool selected,
                        const std::function<void()>& select, QWidget* parent);
  void refreshHeader(const SkillStack& stack);
  void refreshNameSheet();

  AppModel& app_;
  SkillsShelfModel model_;
  ImageCache* icons_;
  QPointer<OverlayHost> overlay_;
  ObserverList::Token token_ = 0;
  bool refreshing_ = false;
  bool sheetShown_ = false;
  std::map<std::string, SkillsShelfModel::Entry> entries_;
  std::map<std::string, AgentSkill> stackMembers_;
  std::optional<SkillStack> focused_;
  std::map<std::string, Slot> shelfSlots_;
  std::map<std::string, Slot> stackSlots_;
  QStackedWidget* pages_ = nullptr;
  SelectableSectionView* shelf_ = nullptr;
  QWidget* stackPage_ = nullptr;
  SelectableSectionView* stackSkills_ = nullptr;
  QWidget* headerIconHolder_ = nullptr;
  QLabel* stackName_ = nullptr;
  QWidget* stackCountHolder_ = nullptr;
  QLabel* stackID_ = nullptr;
  QLabel* stackDescription_ = nullptr;
  ToggleSwitch* stackSwitch_ = nullptr;
  QToolButton* stackMenu_ = nullptr;
  QLabel* stackActive_ = nullptr;
};

}  // namespace varno
