#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ViewModels/Discover/DiscoverScreenModel.hpp"
#include "Views/Components/IslandClearance.hpp"

class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace varno {

class BusySpinner;
class DiscoverLandingSection;
class DiscoverLoadingView;
class ImageCache;
class SelectableSectionView;

// The Discover section: the registry tab and the skills tab, each a landing page of sections
// while the search text is blank and a result list while a query is typed, with their loading,
// failure and "No Matches" pages. Each visit to the section makes the two tab models anew (they
// keep their lists while the section stays on screen); picking an entry writes the window's
// AppModel, whose inspector column shows it.
class DiscoverView final : public QWidget, public IslandClearance {
 public:
  struct Services {
    AppModel& app;
    MCPServerManager& servers;
    AgentSkillManager& library;
    Dispatcher& dispatcher;
    ImageCache* icons = nullptr;
    // The code-hosting service's web root, for owner avatars.
    std::optional<std::string> webRoot;
    // The tab models of one visit; none: over the application's shared clients.
    std::function<std::unique_ptr<DiscoverModel>()> makeRegistry;
    std::function<std::unique_ptr<SkillsDiscoverModel>()> makeSkills;
  };

  explicit DiscoverView(Services services, QWidget* parent = nullptr);
  ~DiscoverView() override;

  // The models of the current visit; null between visits.
  DiscoverScreenModel* screenModel() const { return screen_.get(); }
  DiscoverModel* registryModel() const { return registry_.get(); }
  SkillsDiscoverModel* skillsModel() const { return skills_.get(); }
  // The entries the visit's models hold, for the inspector column.
  std::optional<RegistryServer> server(const std::string& id) const;
  std::optional<SkillGroup> group(const std::string& id) const;
  // Told whenever what the models hold may have changed (a new visit included).
  std::function<void()> onItemsChanged;

  QStackedWidget* pages() const { return pages_; }
  QWidget* landingSurface() const { return landingSurface_; }
  SelectableSectionView* registryResults() const { return registryResults_; }
  SelectableSectionView* skillsResults() const { return skillsResults_; }

  void refresh();
  // Room under the landing's last section and the message for the island over them; the result
  // lists keep their own.
  void setIslandClearance(int room) override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void placeSpinner();
  void startVisit();
  void endVisit();
  void pruneRetired();
  void refreshLanding();
  void refreshMessage(bool withRetry);
  void refreshResults();
  void showLoading();
  QWidget* makeRow(const std::string& id, bool skills);
  QWidget* makeCard(const std::string& id, bool skills, bool selected,
                    std::function<void()> select);
  void updateCells(QWidget* root, bool skills);

  Services services_;
  std::unique_ptr<DiscoverModel> registry_;
  std::unique_ptr<SkillsDiscoverModel> skills_;
  std::unique_ptr<DiscoverScreenModel> screen_;
  // Models of earlier visits whose requests are still out; they go once those come back, so
  // leaving the section never waits on the network.
  std::vector<std::pair<std::unique_ptr<DiscoverModel>, std::unique_ptr<SkillsDiscoverModel>>>
      retired_;
  ObserverList::Token screenToken_ = 0;
  AppModel::Token appToken_ = 0;
  bool refreshing_ = false;
  QStackedWidget* pages_;
  QScrollArea* landingScroll_;
  QWidget* landingSurface_;
  QVBoxLayout* landingColumn_;
  std::vector<DiscoverLandingSection*> sections_;
  std::vector<std::string> sectionTitles_;
  QWidget* loadingHolder_;
  QPointer<DiscoverLoadingView> loading_;
  QWidget* messagePage_;
  QVBoxLayout* messageColumn_;
  QLabel* messageSymbol_;
  QLabel* messageTitle_;
  QLabel* messageText_;
  QPushButton* messageRetry_;
  QWidget* resultsPage_;
  QStackedWidget* resultsStack_;
  SelectableSectionView* registryResults_;
  SelectableSectionView* skillsResults_;
  BusySpinner* resultsSpinner_;
};

}  // namespace varno
