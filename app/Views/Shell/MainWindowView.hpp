#pragma once

#include <QStackedWidget>
#include <QWidget>
#include <map>
#include <memory>

#include "ViewModels/Shell/AppModel.hpp"
#include "ViewModels/Shell/SidebarModel.hpp"
#include "Views/Shell/AppContext.hpp"

namespace varno {

class SidebarView;

// The main window's content once onboarding is done: the sidebar of sections with a slot at its
// foot, the current section's screen, the inspector column on the right (for sections that have
// one, while it is open) and the floating command island along the bottom. It owns the window's
// AppModel. On first appearance it cleans the trash by its retention period.
class MainWindowView final : public QWidget {
 public:
  static constexpr int inspectorDefaultWidth = 360;
  static constexpr int inspectorMinimumWidth = 300;

  MainWindowView(AppContext& context, QWidget* parent = nullptr);
  ~MainWindowView() override;

  AppModel& appModel() { return model_; }
  SidebarView* sidebar() const { return sidebar_; }
  QWidget* sidebarFootSlot() const;
  // The screen of a section; a titled placeholder until one is set.
  QWidget* sectionView(AppSection section) const;
  void setSectionView(AppSection section, QWidget* view);
  // The inspector column's content holder and the command island's holder.
  QWidget* inspectorSlot() const { return inspector_; }
  QWidget* islandSlot() const { return island_; }

  void refresh();

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void layoutIsland();

  AppContext& context_;
  AppModel model_;
  SidebarModel sidebarModel_;
  AppModel::Token modelToken_;
  QWidget* split_;
  SidebarView* sidebar_;
  QWidget* detail_;
  QStackedWidget* sections_;
  QWidget* inspector_;
  QWidget* island_;
  std::map<AppSection, QWidget*> sectionViews_;
  bool appeared_ = false;
};

}  // namespace varno
