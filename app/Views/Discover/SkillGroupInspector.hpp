#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "ViewModels/Discover/SkillGroupInstallModel.hpp"

class QLabel;
class QToolButton;
class QVBoxLayout;

namespace varno {

class ImageCache;
class InspectorActionButton;

// The install inspector of a repository's skills: the owner's avatar, repository and owner with
// the group's size, "Select all" / "None" and the ticked count, one row per listing (a tick box,
// or the green mark of an installed one), the installation's progress line, the repository's
// link, and Install. Kept while the selection moves between groups: `setGroup` shows the next.
class SkillGroupInspector final : public QWidget {
 public:
  struct Services {
    SkillGroupInstallModel::Services model;
    ImageCache* imageCache = nullptr;
    // Opens the repository's page; none: the desktop's browser (web addresses only).
    std::function<void(const std::string& url)> openURL;
  };

  SkillGroupInspector(Services services, const SkillGroup& group, QWidget* parent = nullptr);
  ~SkillGroupInspector() override;

  void setGroup(const SkillGroup& group);
  SkillGroupInstallModel& model() { return *model_; }
  void refresh();

 private:
  void rebuildHeader();
  void rebuildRows();

  Services services_;
  std::unique_ptr<SkillGroupInstallModel> model_;
  ObserverList::Token token_ = 0;
  std::string headerFor_;
  QWidget* header_;
  QWidget* selectionBar_;
  QLabel* allInstalled_;
  QToolButton* selectAll_;
  QToolButton* selectNone_;
  QLabel* selectedCount_;
  QWidget* rows_;
  QWidget* progressBlock_;
  QLabel* progress_;
  QWidget* sourceBlock_;
  QToolButton* source_;
  InspectorActionButton* installButton_;
};

}  // namespace varno
