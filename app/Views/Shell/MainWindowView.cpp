#include "Views/Shell/MainWindowView.hpp"

#include <QFrame>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "Managers/Trash/TrashManager.hpp"
#include "ViewModels/Shell/SectionPlaceholder.hpp"
#include "Views/Components/PlaceholderView.hpp"
#include "Views/Components/Theme.hpp"
#include "Views/Shell/SidebarView.hpp"

namespace varno {
namespace {

QString qText(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<int>(text.size()));
}

}  // namespace

MainWindowView::MainWindowView(AppContext& context, QWidget* parent)
    : QWidget(parent),
      context_(context),
      model_(context.defaults),
      sidebarModel_(model_, context.trash) {
  setObjectName(QStringLiteral("mainWindowView"));
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // The split view: the sidebar at its fixed width, a hairline, the detail column.
  auto* split = new QWidget(this);
  split_ = split;
  split->setObjectName(QStringLiteral("splitView"));
  auto* columns = new QHBoxLayout(split);
  columns->setContentsMargins(0, 0, 0, 0);
  columns->setSpacing(0);
  layout->addWidget(split);

  sidebar_ = new SidebarView(sidebarModel_, split);
  columns->addWidget(sidebar_);
  auto* hairline = new QFrame(split);
  hairline->setFixedWidth(1);
  hairline->setAutoFillBackground(true);
  QPalette linePalette = hairline->palette();
  linePalette.setColor(QPalette::Window, Theme::color(ColorRole::separator));
  hairline->setPalette(linePalette);
  columns->addWidget(hairline);

  detail_ = new QWidget(split);
  detail_->setObjectName(QStringLiteral("detail"));
  detail_->setAutoFillBackground(true);
  QPalette palette = detail_->palette();
  palette.setColor(QPalette::Window, Theme::color(ColorRole::windowBackground));
  detail_->setPalette(palette);
  auto* row = new QHBoxLayout(detail_);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  sections_ = new QStackedWidget(detail_);
  sections_->setObjectName(QStringLiteral("sectionStack"));
  row->addWidget(sections_, 1);
  for (const auto section : allAppSections) {
    auto* placeholder = new PlaceholderView(sidebarSymbol(section), qText(title(section)),
                                            qText(sectionPlaceholderText(section)), sections_);
    placeholder->setObjectName(QStringLiteral("section.") + qText(title(section)));
    sectionViews_[section] = placeholder;
    sections_->addWidget(placeholder);
  }
  inspector_ = new QWidget(detail_);
  inspector_->setObjectName(QStringLiteral("inspectorSlot"));
  inspector_->setMinimumWidth(inspectorMinimumWidth);
  inspector_->resize(inspectorDefaultWidth, inspector_->height());
  inspector_->setFixedWidth(inspectorDefaultWidth + 28);
  auto* inspectorLayout = new QVBoxLayout(inspector_);
  inspectorLayout->setContentsMargins(12, 16, 16, 16);
  auto* card = new QFrame(inspector_);
  card->setObjectName(QStringLiteral("inspectorCard"));
  card->setStyleSheet(QStringLiteral("#inspectorCard { background: %1; border: 1px solid %2; "
                                     "border-radius: 14px; }")
                          .arg(Theme::css(Theme::color(ColorRole::controlBackground)),
                               Theme::css(Theme::color(ColorRole::separator))));
  auto* cardLayout = new QVBoxLayout(card);
  cardLayout->addWidget(new PlaceholderView("info.circle", QStringLiteral("No Selection"),
                                            QStringLiteral("Select an item to see its details."),
                                            card));
  inspectorLayout->addWidget(card);
  row->addWidget(inspector_);
  columns->addWidget(detail_, 1);

  // The island floats over the section, along the bottom.
  island_ = new QWidget(detail_);
  island_->setObjectName(QStringLiteral("islandSlot"));
  island_->setAttribute(Qt::WA_TranslucentBackground);
  auto* islandLayout = new QHBoxLayout(island_);
  islandLayout->setContentsMargins(0, 0, 0, 0);
  island_->hide();

  modelToken_ = model_.addObserver([this](AppModel::Property property) {
    if (property == AppModel::Property::currentSection ||
        property == AppModel::Property::inspectorVisible) {
      refresh();
    }
  });
  refresh();
}

MainWindowView::~MainWindowView() {
  model_.removeObserver(modelToken_);
  // The widgets observe the models held here: they go first.
  delete split_;
}

QWidget* MainWindowView::sidebarFootSlot() const { return sidebar_->footSlot(); }

QWidget* MainWindowView::sectionView(AppSection section) const {
  return sectionViews_.at(section);
}

void MainWindowView::setSectionView(AppSection section, QWidget* view) {
  QWidget* old = sectionViews_.at(section);
  const int index = sections_->indexOf(old);
  sections_->insertWidget(index, view);
  sections_->removeWidget(old);
  old->deleteLater();
  sectionViews_[section] = view;
  refresh();
}

void MainWindowView::refresh() {
  sections_->setCurrentWidget(sectionViews_.at(model_.currentSection()));
  inspector_->setVisible(model_.showsInspector());
  layoutIsland();
}

void MainWindowView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (appeared_) return;
  appeared_ = true;
  context_.trash.autoClean(TrashManager::retentionDays(context_.defaults));
}

void MainWindowView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  layoutIsland();
}

void MainWindowView::layoutIsland() {
  if (island_->layout()->count() == 0) {
    island_->hide();
    return;
  }
  const int trailing = model_.showsInspector() ? inspector_->width() : 0;
  const int height = island_->sizeHint().height();
  island_->setGeometry(0, detail_->height() - height - 18, detail_->width() - trailing, height);
  island_->show();
  island_->raise();
}

}  // namespace varno
