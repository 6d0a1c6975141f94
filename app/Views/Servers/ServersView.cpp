/*
 * Builds the section's two pages, a selectable list and a ranked tool search, and keeps them in
 * step with the models. Changes in the list model, the catalog, the chosen namespace and the
 * window's model lead to refresh(), which picks the page and fills it. The list page works from
 * visible_, a snapshot taken in refreshList(), and the row and card factories look their servers
 * up there by id. User actions go out to the models rather than straight to the widgets. The
 * observers capture the view, so they are registered once the widgets exist and removed in the
 * destructor.
 */
#include "Views/Servers/ServersView.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "Managers/Registry/ServerCatalog.hpp"
#include "Managers/Servers/MCPServerManager.hpp"
#include "ViewModels/Components/IslandRoom.hpp"
#include "Views/Components/Hairline.hpp"
#include "Views/Components/InspectorTextStyles.hpp"
#include "Views/Components/QtText.hpp"
#include "Views/Components/Sections/SelectableSectionView.hpp"
#include "Views/Components/Symbols.hpp"
#include "Views/Components/Theme.hpp"
#include "Views/Servers/AdoptionAlert.hpp"
#include "Views/Servers/ServerCard.hpp"
#include "Views/Servers/ServerRow.hpp"
#include "Views/Servers/ServersTintColor.hpp"

namespace varno {
namespace {

// The search's header: the accent at 8 % behind it.
class ServersSearchHeader final : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), Theme::withAlpha(Theme::color(ColorRole::accent), 0.08));
  }
};

QLabel* serversSearchLabel(const QString& text, const QFont& font, const QColor& color,
                           QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setFont(font);
  setTextColor(label, color);
  return label;
}

}  // namespace

ServersView::ServersView(MCPServerManager& servers, ServerCatalog& catalog,
                         ObservableUserDefaults& defaults, AppModel& model, ImageCache* imageCache,
                         QWidget* parent)
    : QWidget(parent),
      servers_(servers),
      catalog_(catalog),
      defaults_(defaults),
      model_(model),
      imageCache_(imageCache),
      list_(servers, defaults, model,
            [&catalog](const std::vector<MCPServer>& list, bool complete) {
              // The catalog parameter is itself a reference, so the stored callback refers to the
              // caller's catalog and not to something that ends with the constructor.
              catalog.refresh(list, complete);
            }),
      items_(servers, catalog) {
  setObjectName(QStringLiteral("serversView"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // The bar sits above the stack rather than inside a page, so refresh() decides its visibility
  // separately from the page shown.
  hiddenBar_ = new QWidget(this);
  hiddenBar_->setObjectName(QStringLiteral("namespaceHiddenBar"));
  auto* hiddenRow = new QHBoxLayout(hiddenBar_);
  hiddenRow->setContentsMargins(16, 8, 16, 8);
  hiddenRow->setSpacing(8);
  hiddenLine_ = serversSearchLabel({}, Theme::font(TextStyle::callout),
                                   Theme::color(ColorRole::secondaryText), hiddenBar_);
  hiddenLine_->setObjectName(QStringLiteral("namespaceHiddenLine"));
  hiddenRow->addWidget(hiddenLine_, 1);
  auto* showAll = new QPushButton(qText(ServersListModel::showAllTitle), hiddenBar_);
  showAll->setObjectName(QStringLiteral("namespaceShowAll"));
  showAll->setFlat(true);
  showAll->setFont(Theme::font(TextStyle::callout));
  showAll->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0px; color: %1; }")
                             .arg(Theme::css(Theme::color(ColorRole::accent))));
  connect(showAll, &QPushButton::clicked, this, [this] { list_.showAllNamespaces(); });
  hiddenRow->addWidget(showAll);
  layout->addWidget(hiddenBar_);
  stack_ = new QStackedWidget(this);
  layout->addWidget(stack_);

  section_ = new SelectableSectionView(stack_);
  section_->setObjectName(QStringLiteral("serversSection"));
  section_->setGridBounds(ServersListModel::gridMin, ServersListModel::gridMax);
  section_->setEmptyState(qText(ServersListModel::emptyTitle),
                          std::string(ServersListModel::emptySymbol),
                          qText(ServersListModel::emptyDescription));
  // The factories get an id alone; makeRow() and makeCard() find the server for it in visible_,
  // which must therefore be filled before the section is given its ids.
  section_->setRowFactory([this](const std::string& id) { return makeRow(id); });
  section_->setCardFactory(
      [this](const std::string& id, bool selected, std::function<void()> select) {
        return makeCard(id, selected, std::move(select));
      });
  // The selection is kept in the window's model. A choice made here is written there, and
  // refreshList() hands the model's value back to the section, so a selection set elsewhere takes
  // the same path.
  section_->onSelectionChanged = [this](const std::optional<std::string>& id) {
    model_.setSelectedServerID(id);
  };
  stack_->addWidget(section_);

  // The ranked search: header, divider, then "Ranked tools".
  searchPage_ = new QWidget(stack_);
  searchPage_->setObjectName(QStringLiteral("serversSearch"));
  auto* page = new QVBoxLayout(searchPage_);
  page->setContentsMargins(0, 0, 0, 0);
  page->setSpacing(0);
  auto* header = new ServersSearchHeader(searchPage_);
  auto* headerRow = new QHBoxLayout(header);
  headerRow->setContentsMargins(16, 10, 16, 10);
  headerRow->setSpacing(6);
  const QFont callout = Theme::font(TextStyle::callout);
  auto* symbol = new QLabel(header);
  symbol->setPixmap(
      Symbols::icon(ServersListModel::searchSymbol, ColorRole::accent).pixmap(16, 16));
  headerRow->addWidget(symbol);
  headerRow->addWidget(serversSearchLabel(qText(ServersListModel::searchLead), callout,
                                          Theme::color(ColorRole::secondaryText), header));
  QFont semibold = callout;
  semibold.setWeight(QFont::DemiBold);
  searchQuery_ = serversSearchLabel({}, semibold, Theme::color(ColorRole::primaryText), header);
  searchQuery_->setObjectName(QStringLiteral("searchQuery"));
  headerRow->addWidget(searchQuery_, 1);
  page->addWidget(header);
  page->addWidget(hairline(searchPage_));
  auto* scroll = new QScrollArea(searchPage_);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  auto* body = new QWidget(scroll);
  auto* bodyColumn = new QVBoxLayout(body);
  // Kept so that setIslandClearance() can change the bottom margin later. That method sets all
  // four margins again, so its 20, 14 and 20 have to match the ones here.
  searchColumn_ = bodyColumn;
  bodyColumn->setContentsMargins(20, 14, 20, IslandRoom::below(std::nullopt));
  bodyColumn->setSpacing(6);
  auto* rankedTitle = new QLabel(qText(ServersListModel::rankedTitle), body);
  applyInspectorSectionHeader(rankedTitle);
  bodyColumn->addWidget(rankedTitle);
  // The results have a layout of their own inside the column, so refreshSearch() can empty it
  // without removing the title above or the stretch below.
  results_ = new QVBoxLayout();
  results_->setSpacing(4);
  bodyColumn->addLayout(results_);
  bodyColumn->addStretch(1);
  scroll->setWidget(body);
  page->addWidget(scroll, 1);
  stack_->addWidget(searchPage_);

  // Registered last, because refresh() uses the pages, labels and layouts made above.
  listToken_ = list_.addObserver([this] { refresh(); });
  catalogToken_ = catalog_.addObserver([this] { refresh(); });
  namespaceToken_ =
      defaults_.addObserver(ServersListModel::selectedNamespaceKey, [this] { refresh(); });
  // Reacts to the three properties that refresh() turns into visible changes; notices about others
  // are dropped here to spare a rebuild. A section that comes into view is refreshed by
  // showEvent().
  modelToken_ = model_.addObserver([this](AppModel::Property property) {
    if (property == AppModel::Property::searchTexts || property == AppModel::Property::viewMode ||
        property == AppModel::Property::selectedServerID) {
      refresh();
    }
  });
  // The observers report later changes, so the first fill has to be asked for.
  refresh();
}

// The host is asked for at the moment an adoption has to be presented. If the function is empty or
// returns null, no alert appears and confirm is dropped without being called.
void ServersView::setOverlay(std::function<OverlayHost*()> overlay) {
  items_.setAdoptionPresenter([overlay = std::move(overlay)](const ServerAdoption& adoption,
                                                             std::function<void()> confirm) {
    if (OverlayHost* host = overlay ? overlay() : nullptr) {
      presentAdoptionAlert(*host, adoption, std::move(confirm));
    }
  });
}

// The catalog, the defaults and the window's model are held by reference and can outlive the view;
// a callback left with them would call refresh() on a destroyed object. The list model is a member
// and still exists while this body runs.
ServersView::~ServersView() {
  list_.removeObserver(listToken_);
  catalog_.removeObserver(catalogToken_);
  defaults_.removeObserver(namespaceToken_);
  model_.removeObserver(modelToken_);
}

// Both conditions count: a search text alone does not open the ranked page while the model's
// current section is another one.
bool ServersView::isSearching() const {
  return model_.currentSection() == AppSection::servers &&
         ServersListModel::isSearching(model_.searchText());
}

// Searches the snapshot from the last refreshList(), not the manager, and returns a copy. An id
// outside the chosen namespace gives nullopt even if the manager knows the server.
std::optional<MCPServer> ServersView::listed(const std::string& id) const {
  for (const auto& server : visible_) {
    if (server.id == id) return server;
  }
  return std::nullopt;
}

void ServersView::setIslandClearance(int room) {
  searchColumn_->setContentsMargins(20, 14, 20, room);
}

void ServersView::refresh() {
  // Comes before anything below reads the selection, since refreshList() passes the model's
  // selected id on to the section.
  list_.dropHiddenSelection();
  const std::optional<std::string> hidden = list_.hiddenByNamespaceText();
  hiddenLine_->setText(hidden ? QString::fromStdString(*hidden) : QString());
  // The ranked search covers the servers of all namespaces, so the line about hidden ones is left
  // out while searching, even when there is a text for it.
  hiddenBar_->setVisible(hidden && !isSearching());
  if (isSearching()) {
    refreshSearch();
    stack_->setCurrentWidget(searchPage_);
  } else {
    refreshList();
    stack_->setCurrentWidget(section_);
  }
}

void ServersView::refreshList() {
  // Replaced first: the lookups in listed() below, and those of the factories when the section
  // makes cells, read this snapshot.
  visible_ = list_.visibleServers();
  std::vector<std::string> ids;
  for (const auto& server : visible_) ids.push_back(server.id);
  // Cells already made show their server as it is now (a switch, a harvest, the catalog).
  // The cells carry no meta-object of their own, so findChildren cannot tell them apart by
  // type; and showing a server again replaces the cell's marks, so all are found first.
  std::vector<ServerRow*> rows;
  std::vector<ServerCard*> cards;
  for (auto* child : section_->findChildren<QWidget*>()) {
    if (auto* row = dynamic_cast<ServerRow*>(child)) rows.push_back(row);
    if (auto* card = dynamic_cast<ServerCard*>(child)) cards.push_back(card);
  }
  for (auto* row : rows) {
    // A cell whose server has left the snapshot is passed over and keeps what it shows; the ids
    // given to setItems() below no longer include it.
    if (const auto server = listed(row->server().id)) {
      row->setServer(*server, list_.toolCount(*server));
    }
  }
  for (auto* card : cards) {
    if (const auto server = listed(card->server().id)) {
      card->setServer(*server, list_.toolCount(*server));
    }
  }
  // The ids go in before the selection, so the section already has its new items when it is told
  // which one is selected.
  section_->setItems(std::move(ids));
  section_->setViewMode(model_.viewMode());
  section_->setSelection(model_.selectedServerID());
}

// Rebuilds the results from nothing on each call instead of matching old rows to new ones, so no
// row keeps a stale name or confidence.
void ServersView::refreshSearch() {
  const std::string text = model_.searchText();
  searchQuery_->setText(QString::fromStdString(ServersListModel::quotedSearch(text)));
  // takeAt() hands over the layout item and returns null once the layout is empty, which ends the
  // loop. Deleting the item does not delete its widget, so the widget goes first, while the item
  // can still name it.
  while (auto* item = results_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  // For a nested layout this is the widget its outermost layout is installed on, here the body of
  // the scroll area. New rows are made as its children.
  auto* holder = results_->parentWidget();
  const auto ranked = list_.rankedResults(text);
  if (ranked.empty()) {
    auto* none =
        serversSearchLabel(qText(ServersListModel::noMatches), Theme::font(TextStyle::body),
                           Theme::color(ColorRole::secondaryText), holder);
    none->setObjectName(QStringLiteral("noMatches"));
    results_->addWidget(none);
    // A child created under a parent that is already on screen starts hidden, so it is shown
    // explicitly; the result rows below need the same.
    none->show();
    return;
  }
  const QFont name = serversMonospaced(TextStyle::callout);
  QFont percent = Theme::font(TextStyle::caption);
  percent.setWeight(QFont::Medium);
  for (const auto& result : ranked) {
    auto* row = new QWidget(holder);
    row->setObjectName(QStringLiteral("rankedTool"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 2, 0, 2);
    line->setSpacing(10);
    auto* titles = new QVBoxLayout();
    titles->setSpacing(2);
    titles->addWidget(serversSearchLabel(QString::fromStdString(result.name), name,
                                         Theme::color(ColorRole::primaryText), row));
    titles->addWidget(serversSearchLabel(QString::fromStdString(result.serverName),
                                         Theme::font(TextStyle::caption),
                                         Theme::color(ColorRole::secondaryText), row));
    // The stretch gives the titles the spare width, which lines the confidences up at the right
    // edge.
    line->addLayout(titles, 1);
    auto* confidence = serversSearchLabel(QString::fromStdString(result.confidence), percent,
                                          Theme::color(ColorRole::accent), row);
    confidence->setObjectName(QStringLiteral("confidence"));
    line->addWidget(confidence);
    results_->addWidget(row);
    row->show();
  }
}

// Returns null for an id that is not in the snapshot, so the caller has to accept a missing cell.
QWidget* ServersView::makeRow(const std::string& id) {
  const auto server = listed(id);
  if (!server) return nullptr;
  auto* row = new ServerRow(items_, imageCache_, *server, list_.toolCount(*server));
  // The callback is handed the server to open the menu for, instead of capturing the one looked up
  // here, because refreshList() may since have given the row newer data.
  row->onContextMenu = [this](const MCPServer& shown, QPoint at) { showMenu(shown, at); };
  return row;
}

QWidget* ServersView::makeCard(const std::string& id, bool selected, std::function<void()> select) {
  const auto server = listed(id);
  if (!server) return nullptr;
  auto* card = new ServerCard(items_, imageCache_, *server, list_.toolCount(*server), selected,
                              std::move(select));
  card->onContextMenu = [this](const MCPServer& shown, QPoint at) { showMenu(shown, at); };
  return card;
}

// Runs the menu to its end before returning, as exec() spins its own event loop. The actions
// capture the server by value, so the chosen one works on the data the menu was built from even if
// a refresh updates the cell meanwhile.
void ServersView::showMenu(const MCPServer& server, QPoint globalPosition) {
  QMenu menu(this);
  menu.setObjectName(QStringLiteral("serverMenu"));
  for (const auto& item : ServersListModel::menu(server)) {
    if (item.dividerBefore) menu.addSeparator();
    const QIcon icon =
        Symbols::icon(item.symbol, item.isDestructive ? ColorRole::red : ColorRole::secondaryText);
    menu.addAction(icon, qText(item.title),
                   [this, server, action = item.action] { list_.perform(action, server); });
  }
  menu.exec(globalPosition);
}

// Tells the list model first, then refreshes to pick up what changed while the view was out of
// sight. Qt also sends show and hide events when a window is restored or minimised, so this pair
// can run many times in a view's life.
void ServersView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  list_.sectionShown();
  refresh();
}

void ServersView::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  list_.sectionHidden();
}

}  // namespace varno
