/*
 * Runs the pages of the Discover section, matching them to one screen model that lives only from
 * entering the section to leaving it. Entering creates the two tab models and then the screen
 * model over them; leaving drops the screen model first and sets the tab models aside until their
 * requests are back. Each notice from the screen model leads to refresh(), which reads page(),
 * fills the matching page and then shows it. Clicks go the other way, as calls on the screen
 * model. The widgets outlive a visit, so their callbacks check screen_ before using it.
 */
#include "Views/Discover/DiscoverView.hpp"

#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "Managers/Registry/RegistryClient.hpp"
#include "ViewModels/Components/IslandRoom.hpp"
#include "Views/Components/InspectorTextStyles.hpp"
#include "Views/Components/QtText.hpp"
#include "Views/Components/Sections/SelectableSectionView.hpp"
#include "Views/Components/Symbols.hpp"
#include "Views/Components/Theme.hpp"
#include "Views/Discover/DiscoverItemViews.hpp"
#include "Views/Discover/DiscoverLandingSection.hpp"
#include "Views/Discover/DiscoverLoadingView.hpp"
#include "Views/Shell/ToolbarView.hpp"

namespace varno {
namespace {

using DiscoverPage = DiscoverScreenModel::Page;

constexpr const char* kNoMatchesTitle = "No Matches";
constexpr std::string_view kNoMatchesSymbol = "magnifyingglass";
constexpr std::string_view kUnavailableSymbol = "wifi.exclamationmark";
// The landing's padding on every side, under the island's room at the bottom.
constexpr int kLandingPadding = 20;

// The landing page's background: a click on it, away from every entry, clears the selection.
class DiscoverLandingSurface final : public QWidget {
 public:
  explicit DiscoverLandingSurface(std::function<void()> deselect, QWidget* parent)
      : QWidget(parent), deselect_(std::move(deselect)) {
    setObjectName(QStringLiteral("landingSurface"));
  }

 protected:
  // Presses that a child has accepted do not arrive here, which is what makes the rest clicks on
  // the background.
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton && deselect_) deselect_();
    event->accept();
  }

 private:
  std::function<void()> deselect_;
};

SelectableSectionView* discoverResultsList(const QString& name, QWidget* parent) {
  auto* list = new SelectableSectionView(parent);
  list->setObjectName(name);
  list->setGridBounds(DiscoverScreenModel::gridMin, DiscoverScreenModel::gridMax);
  list->setEmptyState(QString::fromLatin1(kNoMatchesTitle), std::string(kNoMatchesSymbol));
  return list;
}

}  // namespace

DiscoverView::DiscoverView(Services services, QWidget* parent)
    : QWidget(parent), services_(std::move(services)) {
  setObjectName(QStringLiteral("discoverView"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  pages_ = new QStackedWidget(this);
  layout->addWidget(pages_);

  landingScroll_ = new QScrollArea(pages_);
  landingScroll_->setObjectName(QStringLiteral("landingScroll"));
  landingScroll_->setFrameShape(QFrame::NoFrame);
  landingScroll_->setWidgetResizable(true);
  landingScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  landingSurface_ = new DiscoverLandingSurface(
      [this] {
        if (screen_) screen_->select(std::nullopt);
      },
      landingScroll_);
  landingColumn_ = new QVBoxLayout(landingSurface_);
  // 20 on every side, and below that the room of the floating island (setIslandClearance).
  landingColumn_->setContentsMargins(kLandingPadding, kLandingPadding, kLandingPadding,
                                     kLandingPadding + IslandRoom::below(std::nullopt));
  landingColumn_->setSpacing(22);
  // This stretch stays the last item: it pushes the sections to the top, and refreshLanding()
  // inserts new ones just before it.
  landingColumn_->addStretch(1);
  landingScroll_->setWidget(landingSurface_);
  pages_->addWidget(landingScroll_);

  loadingHolder_ = new QWidget(pages_);
  new QVBoxLayout(loadingHolder_);
  loadingHolder_->layout()->setContentsMargins(0, 0, 0, 0);
  pages_->addWidget(loadingHolder_);

  messagePage_ = new QWidget(pages_);
  messagePage_->setObjectName(QStringLiteral("discoverMessage"));
  auto* message = new QVBoxLayout(messagePage_);
  messageColumn_ = message;
  message->setContentsMargins(40, 24, 40, IslandRoom::below(std::nullopt));
  message->setSpacing(8);
  // Together with the equal stretch after the Retry button, this centres the message in the height
  // left above the bottom margin.
  message->addStretch(1);
  messageSymbol_ = new QLabel(messagePage_);
  message->addWidget(messageSymbol_, 0, Qt::AlignHCenter);
  messageTitle_ = new QLabel(messagePage_);
  messageTitle_->setObjectName(QStringLiteral("messageTitle"));
  QFont title = Theme::font(TextStyle::title3);
  title.setWeight(QFont::DemiBold);
  messageTitle_->setFont(title);
  messageTitle_->setAlignment(Qt::AlignHCenter);
  setTextColor(messageTitle_, Theme::color(ColorRole::primaryText));
  message->addWidget(messageTitle_);
  messageText_ = new QLabel(messagePage_);
  messageText_->setObjectName(QStringLiteral("messageText"));
  messageText_->setTextFormat(Qt::PlainText);
  messageText_->setFont(Theme::font(TextStyle::callout));
  messageText_->setAlignment(Qt::AlignHCenter);
  messageText_->setWordWrap(true);
  setTextColor(messageText_, Theme::color(ColorRole::secondaryText));
  message->addWidget(messageText_);
  messageRetry_ = new QPushButton(QStringLiteral("Retry"), messagePage_);
  messageRetry_->setObjectName(QStringLiteral("retryButton"));
  connect(messageRetry_, &QPushButton::clicked, this, [this] {
    if (screen_) screen_->retry();
  });
  message->addWidget(messageRetry_, 0, Qt::AlignHCenter);
  message->addStretch(1);
  pages_->addWidget(messagePage_);

  resultsPage_ = new QWidget(pages_);
  auto* results = new QVBoxLayout(resultsPage_);
  results->setContentsMargins(0, 0, 0, 0);
  resultsStack_ = new QStackedWidget(resultsPage_);
  results->addWidget(resultsStack_);
  registryResults_ = discoverResultsList(QStringLiteral("registryResults"), resultsStack_);
  skillsResults_ = discoverResultsList(QStringLiteral("skillsResults"), resultsStack_);
  // Each pass of this loop has its own skills flag, captured by value, so the shared factories ask
  // for a group on one list and a server on the other.
  for (auto* list : {registryResults_, skillsResults_}) {
    const bool skills = list == skillsResults_;
    list->setRowFactory([this, skills](const std::string& id) { return makeRow(id, skills); });
    list->setCardFactory(
        [this, skills](const std::string& id, bool selected, std::function<void()> select) {
          return makeCard(id, skills, selected, std::move(select));
        });
    list->onSelectionChanged = [this](const std::optional<std::string>& id) {
      if (screen_) screen_->select(id);
    };
    resultsStack_->addWidget(list);
  }
  // The skills list is given no such callback here. The visit may end before the timer fires, so
  // screen_ is looked at again there.
  registryResults_->onItemAppear = [this](const std::string& id) {
    if (!screen_) return;
    // Not from inside the list's own layout pass: the next page changes its items.
    QTimer::singleShot(0, this, [this, id] {
      if (screen_) screen_->paginateIfLast(id);
    });
  };
  resultsSpinner_ = new BusySpinner(resultsPage_);
  resultsSpinner_->setObjectName(QStringLiteral("resultsSpinner"));
  resultsSpinner_->hide();
  pages_->addWidget(resultsPage_);

  appToken_ = services_.app.addObserver([this](AppModel::Property property) {
    if (property != AppModel::Property::currentSection) return;
    if (services_.app.currentSection() == AppSection::discover) {
      startVisit();
    } else {
      endVisit();
    }
  });
  // The observer reports changes only, so a view built while Discover is already on screen has to
  // start its first visit itself.
  if (services_.app.currentSection() == AppSection::discover) startVisit();
  refresh();
}

// Both observers capture this, so they are removed before the members go. The screen model was
// built over the two tab models and is therefore released ahead of them.
DiscoverView::~DiscoverView() {
  services_.app.removeObserver(appToken_);
  if (screen_) screen_->removeObserver(screenToken_);
  screen_.reset();
}

// The tab models come first because the screen model is built over them, and the observer is in
// place before appear(), so a change made there is already heard. The closing refresh() draws the
// new visit even if appear() reports nothing.
void DiscoverView::startVisit() {
  // A repeated notice for the section leaves a running visit and its lists alone.
  if (screen_) return;
  registry_ = services_.makeRegistry ? services_.makeRegistry()
                                     : std::make_unique<DiscoverModel>(services_.dispatcher);
  skills_ = services_.makeSkills ? services_.makeSkills()
                                 : std::make_unique<SkillsDiscoverModel>(services_.dispatcher);
  screen_ = std::make_unique<DiscoverScreenModel>(
      DiscoverScreenModel::Services{services_.app, *registry_, *skills_, services_.servers,
                                    services_.library, services_.dispatcher});
  screenToken_ = screen_->addObserver([this] { refresh(); });
  // The cells of the last visit belong to its models.
  registryResults_->setItems({});
  skillsResults_->setItems({});
  screen_->appear();
  refresh();
}

// The screen model goes before the tab models are moved, as pruneRetired() may delete them at
// once. Moving the pointers leaves registry_ and skills_ null, as their accessors promise between
// visits, and refresh() then hides the spinner and tells onItemsChanged.
void DiscoverView::endVisit() {
  if (!screen_) return;
  screen_->removeObserver(screenToken_);
  screen_.reset();
  retired_.emplace_back(std::move(registry_), std::move(skills_));
  pruneRetired();
  refresh();
}

// A pair is dropped as a whole, once neither model is requesting: with the registry model idle and
// the skills model busy, the test is true && false, so both stay. While a pair remains, the check
// runs again after 1000 ms, unless the view is gone by then.
void DiscoverView::pruneRetired() {
  std::erase_if(retired_, [](const auto& models) {
    return !models.first->isRequesting() && !models.second->isRequesting();
  });
  if (!retired_.empty()) QTimer::singleShot(1000, this, [this] { pruneRetired(); });
}

std::optional<RegistryServer> DiscoverView::server(const std::string& id) const {
  return screen_ ? screen_->server(id) : std::nullopt;
}

std::optional<SkillGroup> DiscoverView::group(const std::string& id) const {
  return screen_ ? screen_->group(id) : std::nullopt;
}

void DiscoverView::refresh() {
  // A notice that arrives in the middle of a refresh returns here, so filling the widgets cannot
  // recurse. The running call goes on to its end and does not start over.
  if (refreshing_) return;
  refreshing_ = true;
  if (screen_) {
    switch (screen_->page()) {
      case DiscoverPage::landing:
        refreshLanding();
        pages_->setCurrentWidget(landingScroll_);
        break;
      case DiscoverPage::landingLoading:
        showLoading();
        pages_->setCurrentWidget(loadingHolder_);
        break;
      case DiscoverPage::landingUnavailable:
      case DiscoverPage::resultsUnavailable:
        refreshMessage(true);
        pages_->setCurrentWidget(messagePage_);
        break;
      case DiscoverPage::noMatches:
        refreshMessage(false);
        pages_->setCurrentWidget(messagePage_);
        break;
      case DiscoverPage::results:
        refreshResults();
        pages_->setCurrentWidget(resultsPage_);
        break;
    }
    if (screen_->page() != DiscoverPage::landingLoading && loading_) {
      // The next loading page starts afresh, its retry hidden again.
      loading_->hide();
      loading_->deleteLater();
    }
  }
  placeSpinner();
  // The guard is lifted before the callback, so a listener may call refresh() and have it take
  // effect.
  refreshing_ = false;
  if (onItemsChanged) onItemsChanged();
}

void DiscoverView::showLoading() {
  if (loading_) return;
  loading_ = new DiscoverLoadingView(
      screen_->loadingContext(),
      [this] {
        if (screen_) screen_->refreshLanding();
      },
      services_.dispatcher, loadingHolder_);
  loadingHolder_->layout()->addWidget(loading_);
}

// The flag settles more than the button: true means a failed load, with the unavailable texts and
// symbol, and false a search that found nothing. Needs a current visit, since screen_ is read
// unchecked.
void DiscoverView::refreshMessage(bool withRetry) {
  const bool failed = withRetry;
  messageSymbol_->setPixmap(
      Symbols::icon(failed ? kUnavailableSymbol : kNoMatchesSymbol, ColorRole::secondaryText)
          .pixmap(40, 40));
  messageTitle_->setText(failed ? QString::fromStdString(screen_->unavailableTitle())
                                : QString::fromLatin1(kNoMatchesTitle));
  messageText_->setText(QString::fromStdString(failed ? screen_->unavailableDescription()
                                                      : screen_->noMatchesDescription()));
  messageRetry_->setVisible(withRetry);
}

void DiscoverView::refreshLanding() {
  const bool skills = screen_->tab() == DiscoverSource::skills;
  const auto sections = screen_->landingSections();
  std::vector<std::string> titles;
  // Title and symbol joined by a newline form the key of a section. While the list of keys is
  // unchanged the views are kept and only refilled; a new title, symbol, order or count rebuilds
  // them all.
  for (const auto& section : sections) titles.push_back(section.title + "\n" + section.symbol);
  if (titles != sectionTitles_) {
    for (auto* old : sections_) {
      // The old views leave the screen now but are deleted later, so one whose onSelect or
      // onRefresh is still running is not destroyed under it.
      old->hide();
      old->deleteLater();
    }
    sections_.clear();
    sectionTitles_ = titles;
    for (const auto& section : sections) {
      auto* view = new DiscoverLandingSection(
          section.title, section.symbol,
          [this, skills](const std::string& id) { return makeRow(id, skills); },
          [this, skills](const std::string& id, bool selected, std::function<void()> select) {
            return makeCard(id, skills, selected, std::move(select));
          },
          landingSurface_);
      view->onSelect = [this](const std::string& id) {
        if (screen_) screen_->select(id);
      };
      view->onRefresh = [this] {
        if (screen_) screen_->refreshLanding();
      };
      // The index before the last item is the place in front of the stretch: with the stretch
      // alone, count() is 1 and the view goes to 0; the next sees 2 and goes to 1, so the order of
      // the sections is kept.
      landingColumn_->insertWidget(landingColumn_->count() - 1, view);
      sections_.push_back(view);
    }
  }
  const auto now = std::chrono::system_clock::now();
  for (std::size_t index = 0; index < sections.size(); ++index) {
    const auto& section = sections[index];
    auto* view = sections_[index];
    view->setHeader(DiscoverItemTexts::landingHeader(section.refreshable, section.isRefreshing,
                                                     section.fetchedAt, now));
    view->setItems(section.ids, services_.app.viewMode(), screen_->selection(),
                   DiscoverScreenModel::gridMin, DiscoverScreenModel::gridMax);
    view->show();
  }
  updateCells(landingSurface_, skills);
}

void DiscoverView::refreshResults() {
  const bool skills = screen_->tab() == DiscoverSource::skills;
  auto* list = skills ? skillsResults_ : registryResults_;
  resultsStack_->setCurrentWidget(list);
  // Cells that exist are brought up to date first; those made later for setItems() are built by
  // makeRow() or makeCard() from the current state anyway.
  updateCells(list, skills);
  list->setItems(screen_->resultIDs());
  list->setViewMode(services_.app.viewMode());
  list->setSelection(screen_->selection());
}

void DiscoverView::updateCells(QWidget* root, bool skills) {
  // Cells already made show their entry as it is now (installed or not). Showing an entry again
  // replaces its pills, which are children too, so every cell is found first.
  std::vector<DiscoverRow*> rows;
  std::vector<DiscoverCard*> cards;
  std::vector<SkillGroupRow*> groupRows;
  std::vector<SkillGroupCard*> groupCards;
  for (auto* child : root->findChildren<QWidget*>()) {
    if (auto* row = dynamic_cast<DiscoverRow*>(child)) rows.push_back(row);
    if (auto* card = dynamic_cast<DiscoverCard*>(child)) cards.push_back(card);
    if (auto* row = dynamic_cast<SkillGroupRow*>(child)) groupRows.push_back(row);
    if (auto* card = dynamic_cast<SkillGroupCard*>(child)) groupCards.push_back(card);
  }
  if (skills) {
    const auto update = [this](auto* cell) {
      if (const auto group = screen_->group(cell->group().id)) {
        cell->setGroup(*group, screen_->installedCount(*group));
      }
    };
    for (auto* row : groupRows) update(row);
    for (auto* card : groupCards) update(card);
    return;
  }
  const auto update = [this](auto* cell) {
    if (const auto server = screen_->server(cell->server().name)) {
      cell->setServer(*server, screen_->isInstalled(*server));
    }
  };
  for (auto* row : rows) update(row);
  for (auto* card : cards) update(card);
}

// Returns null outside a visit or for an id the screen model does not know, so callers have to
// expect it. The row is given no parent here, so the list or section that asked has to take it
// over.
QWidget* DiscoverView::makeRow(const std::string& id, bool skills) {
  if (!screen_) return nullptr;
  if (skills) {
    const auto group = screen_->group(id);
    if (!group) return nullptr;
    return new SkillGroupRow(services_.icons,
                             DiscoverItemTexts::ownerAvatarURL(services_.webRoot, group->owner),
                             *group, screen_->installedCount(*group));
  }
  const auto server = screen_->server(id);
  if (!server) return nullptr;
  return new DiscoverRow(services_.icons, *server, screen_->isInstalled(*server));
}

QWidget* DiscoverView::makeCard(const std::string& id, bool skills, bool selected,
                                std::function<void()> select) {
  if (!screen_) return nullptr;
  if (skills) {
    const auto group = screen_->group(id);
    if (!group) return nullptr;
    return new SkillGroupCard(services_.icons,
                              DiscoverItemTexts::ownerAvatarURL(services_.webRoot, group->owner),
                              *group, screen_->installedCount(*group), selected, std::move(select));
  }
  const auto server = screen_->server(id);
  if (!server) return nullptr;
  return new DiscoverCard(services_.icons, *server, screen_->isInstalled(*server), selected,
                          std::move(select));
}

// Both pages take the room as an absolute value, replacing the one from before. With a room of 60
// the landing's bottom margin becomes 20 + 60 = 80, while the message page keeps its other three
// margins and gets 60.
void DiscoverView::setIslandClearance(int room) {
  landingColumn_->setContentsMargins(kLandingPadding, kLandingPadding, kLandingPadding,
                                     kLandingPadding + room);
  const QMargins message = messageColumn_->contentsMargins();
  messageColumn_->setContentsMargins(message.left(), message.top(), message.right(), room);
}

void DiscoverView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  placeSpinner();
}

// The spinner is in no layout, so it is placed by hand after a refresh and on each resize:
// centred, 8 above the bottom edge. On a page 600 wide and 400 high, one of 20 by 20 goes to x =
// 290 and y = 372. raise() keeps it above the result list.
void DiscoverView::placeSpinner() {
  const bool shown =
      screen_ && screen_->page() == DiscoverPage::results && screen_->resultsLoading();
  resultsSpinner_->setVisible(shown);
  if (!shown) return;
  const QSize size = resultsSpinner_->sizeHint();
  resultsSpinner_->setGeometry((resultsPage_->width() - size.width()) / 2,
                               resultsPage_->height() - size.height() - 8, size.width(),
                               size.height());
  resultsSpinner_->raise();
}

}  // namespace varno
