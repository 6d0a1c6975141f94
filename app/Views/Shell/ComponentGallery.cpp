/*
 * Builds one page of three columns from fixed sample data, so the components can be looked at
 * without a real server or project. The constructor first prepares a second icon cache whose
 * requests block, then calls the three column builders from left to right; each makes its widgets
 * under a parent, and the Qt widget tree frees them. The columns share little: the image caches,
 * the island width kept in the gallery, and the app context. The section samples look their texts
 * up by id in one static table. Choosing an app icon in the picker writes to the context's
 * defaults, while the sample action buttons are given empty actions.
 */
#include "Views/Shell/ComponentGallery.hpp"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>
#include <condition_variable>
#include <mutex>

#include "QuorlMCP/Http/HTTPRequestError.hpp"
#include "Views/Components/AppIcon/AppIconPicker.hpp"
#include "Views/Components/AppIcon/AppIconView.hpp"
#include "Views/Components/BrandMark.hpp"
#include "Views/Components/ButtonStyles.hpp"
#include "Views/Components/GlassContainer.hpp"
#include "Views/Components/GlassPanel.hpp"
#include "Views/Components/Icons/ServerIconView.hpp"
#include "Views/Components/InspectorActionBar.hpp"
#include "Views/Components/InspectorBoxes.hpp"
#include "Views/Components/InspectorContentShell.hpp"
#include "Views/Components/InspectorEmptyState.hpp"
#include "Views/Components/InspectorHeaders.hpp"
#include "Views/Components/InspectorIsland.hpp"
#include "Views/Components/InspectorMarkdownEditor.hpp"
#include "Views/Components/InspectorScaffold.hpp"
#include "Views/Components/InspectorTextStyles.hpp"
#include "Views/Components/InteractiveGlassButton.hpp"
#include "Views/Components/Sections/CardSelection.hpp"
#include "Views/Components/Sections/SelectableSectionView.hpp"
#include "Views/Components/Symbols.hpp"
#include "Views/Components/TagChip.hpp"
#include "Views/Components/Theme.hpp"

namespace varno {
namespace {

QLabel* heading(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  applyInspectorSectionHeader(label);
  return label;
}

// A service that never answers until the request is stopped: an icon that stays loading.
class GalleryPendingHttp final : public HttpGet {
 public:
  using HttpGet::get;
  // Blocks the calling thread until a stop is requested, then throws, so a caller never receives a
  // reply. It must therefore run off the main thread, and with a token that can be stopped: one
  // without a stop source would wait for good.
  HttpReply get(const std::string&, const HttpRequestLimits&, std::stop_token stop) override {
    // The lock guards no data; it is local to the call because the wait needs one to release.
    std::mutex mutex;
    std::condition_variable_any stopped;
    std::unique_lock lock(mutex);
    // The predicate is always false, so a spurious wake-up goes back to waiting. A stop request
    // wakes this overload by itself, with no notify call, and one made before the wait ends it at
    // once.
    stopped.wait(lock, stop, [] { return false; });
    throw HTTPRequestError::cancelled();
  }
};

// One icon over its caption.
QWidget* galleryIcon(ImageCache* cache, std::optional<std::string> url, const QString& caption,
                     QWidget* parent) {
  // The cache may be null, as it is when the context has none, and is handed on unchanged to the
  // icon view.
  auto* item = new QWidget(parent);
  auto* layout = new QVBoxLayout(item);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(4);
  layout->addWidget(new ServerIconView(cache, std::move(url), "server.rack", 40, item), 0,
                    Qt::AlignHCenter);
  auto* label = new QLabel(caption, item);
  label->setFont(Theme::font(TextStyle::caption));
  setTextColor(label, Theme::color(ColorRole::secondaryText));
  layout->addWidget(label, 0, Qt::AlignHCenter);
  return item;
}

// A colourful backdrop so the glass shows what it blurs.
class Backdrop final : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  // The word is centred in a rectangle cut by 40 at the bottom, which lifts it by 20. On the 150
  // high stage its middle lies at 55 rather than 75, near the gap between panel and capsule, so
  // the glass has sharp edges beneath it as well as colour.
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient gradient(rect().topLeft(), rect().bottomRight());
    gradient.setColorAt(0, Theme::color(ColorRole::accent));
    gradient.setColorAt(0.5, Theme::color(ColorRole::orange));
    gradient.setColorAt(1, Theme::color(ColorRole::green));
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 12, 12);
    painter.fillPath(shape, gradient);
    painter.setPen(Qt::white);
    QFont font = Theme::font(TextStyle::title3);
    font.setPixelSize(26);
    painter.setFont(font);
    painter.drawText(rect().adjusted(0, 0, 0, -40), Qt::AlignCenter, QStringLiteral("Varno"));
  }
};

// The pointers refer to string literals, so entries can be copied or kept without regard to
// ownership.
struct SampleItem {
  const char* id;
  const char* name;
  const char* detail;
  const char* symbol;
};

// The order matters for the first entry: sampleItem falls back to it for an id it does not find.
constexpr SampleItem sampleItems[] = {
    {"filesystem", "Filesystem", "npx @varno/filesystem ~/Projects", "folder"},
    {"github", "GitHub", "Issues, pull requests and code search", "globe"},
    {"terminal", "Terminal", "Runs commands in a sandboxed shell", "terminal"},
    {"packages", "Packages", "Looks up package versions", "shippingbox"},
};

// Compares the text of the id with each entry in turn. An unknown id such as "mail" gives the
// Filesystem entry, so callers need no check, and the reference stays valid because the table is
// static.
const SampleItem& sampleItem(const std::string& id) {
  for (const auto& item : sampleItems) {
    if (id == item.id) return item;
  }
  return sampleItems[0];
}

// Row factory for the section view. The row is returned without a parent, so whoever calls the
// factory has to take it over.
QWidget* sampleRow(const std::string& id) {
  const auto& item = sampleItem(id);
  auto* row = new QWidget();
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(10);
  auto* icon = new QLabel(row);
  icon->setPixmap(Symbols::icon(item.symbol, ColorRole::accent).pixmap(20, 20));
  layout->addWidget(icon);
  auto* texts = new QVBoxLayout();
  texts->setSpacing(1);
  auto* name = new QLabel(QString::fromUtf8(item.name), row);
  name->setFont(Theme::font(TextStyle::headline));
  texts->addWidget(name);
  auto* detail = new QLabel(QString::fromUtf8(item.detail), row);
  detail->setFont(Theme::font(TextStyle::caption));
  setTextColor(detail, Theme::color(ColorRole::secondaryText));
  texts->addWidget(detail);
  // The stretch gives the texts all the width the icon leaves. Adding the layout here also hands
  // it, made without a parent, to the row.
  layout->addLayout(texts, 1);
  return row;
}

// A sample card: a rounded control-coloured box with the selected look; a click selects it.
class SampleCard final : public QWidget {
 public:
  // The selected look is applied once, from the flag given here; the card does not change it later
  // by itself. A click just reports through the callback, and the view decides what follows.
  SampleCard(const std::string& id, bool selected, std::function<void()> select)
      : select_(std::move(select)) {
    const auto& item = sampleItem(id);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(6);
    auto* icon = new QLabel(this);
    icon->setPixmap(Symbols::icon(item.symbol, ColorRole::accent).pixmap(22, 22));
    layout->addWidget(icon);
    auto* name = new QLabel(QString::fromUtf8(item.name), this);
    name->setFont(Theme::font(TextStyle::headline));
    layout->addWidget(name);
    auto* detail = new QLabel(QString::fromUtf8(item.detail), this);
    detail->setFont(Theme::font(TextStyle::caption));
    detail->setWordWrap(true);
    setTextColor(detail, Theme::color(ColorRole::secondaryText));
    layout->addWidget(detail);
    // Takes up spare height, so the icon and texts stay at the top of a card taller than they
    // need.
    layout->addStretch();
    // The radius of 12 matches the corners drawn in paintEvent; change both together or the
    // selected look no longer fits the box.
    applyCardSelection(this, selected, 12);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // A pen of width 1 is centred on its path. Moving the path in by half a pixel makes the line
    // cover whole pixels and keeps it inside the widget: on a card 180 wide the path runs from 0.5
    // to 179.5 and the line from 0 to 180.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    painter.fillPath(shape, Theme::color(ColorRole::controlBackground));
    painter.setPen(QPen(Theme::color(ColorRole::separator), 1));
    painter.drawPath(shape);
  }
  // Selects on the press, not the release, and with any mouse button. Accepting the event keeps it
  // from travelling on to the parent widget.
  void mousePressEvent(QMouseEvent* event) override {
    if (select_) select_();
    event->accept();
  }

 private:
  std::function<void()> select_;
};

SelectableSectionView* sampleSection(ViewMode mode, std::vector<std::string> ids,
                                     std::optional<std::string> selection, QWidget* parent) {
  // Shared set-up of the three section samples, which differ in mode, ids and selection. An empty
  // id list is what brings the empty state into play.
  auto* view = new SelectableSectionView(parent);
  view->setRowFactory(sampleRow);
  view->setCardFactory([](const std::string& id, bool selected, std::function<void()> select) {
    return new SampleCard(id, selected, std::move(select));
  });
  view->setGridBounds(120, 180);
  view->setViewMode(mode);
  view->setEmptyState(QStringLiteral("No Servers"), "server.rack",
                      QStringLiteral("Add a server to share it with every client."));
  view->setItems(std::move(ids));
  view->setSelection(std::move(selection));
  // Assigned after the first selection is set, so the set-up itself cannot reach it. There is no
  // model behind the sample: the reported id goes straight back into the view. The raw pointer is
  // sound here because the callback is stored in the very view it captures.
  view->onSelectionChanged = [view](const std::optional<std::string>& id) {
    view->setSelection(id);
  };
  return view;
}

// The glass column: a panel and a capsule over a backdrop, the island's button, the chips, the
// brand mark, the app icon and its picker, and the action buttons.
QWidget* glassColumn(AppContext& context, ImageCache* pendingIcons, QWidget* parent) {
  auto* column = new QWidget(parent);
  auto* layout = new QVBoxLayout(column);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(8);

  layout->addWidget(heading(QStringLiteral("Glass"), column));
  auto* stage = new GlassContainer(14, column);
  // The pieces on the stage are placed by hand, which works because its size is fixed. The panel
  // ends at 14 + 120 = 134 across and 14 + 122 = 136 down, leaving 14 at the left, top and bottom;
  // the capsule starts 16 further right, at 150, and ends at 274 of 290.
  stage->setFixedSize(290, 150);
  // Made before the other children, so it lies beneath them: Qt stacks later siblings on top.
  auto* backdrop = new Backdrop(stage);
  // Copies the stage's rectangle once, so the fixed size has to be set before this.
  backdrop->setGeometry(stage->rect());
  auto* panel = new GlassPanel(stage, 24, false);
  panel->setBackdrop(backdrop);
  panel->setGlassID(QStringLiteral("approval"));
  panel->setGeometry(14, 14, 120, 122);
  auto* capsule = new GlassPanel(stage, 0, true);
  capsule->setBackdrop(backdrop);
  capsule->setCapsule(true);
  capsule->setGeometry(150, 20, 124, 40);
  auto* button = new InteractiveGlassButton(QStringLiteral("Refresh"), stage);
  button->setIcon(Symbols::icon("arrow.clockwise", ColorRole::primaryText));
  // Comes after the icon is set, so that the size hint can take the icon into account.
  button->resize(button->sizeHint());
  button->move(150, 76);
  auto* pressed = new InteractiveGlassButton(QStringLiteral("Held"), stage);
  pressed->resize(pressed->sizeHint());
  pressed->move(150, 110);
  // Shows the pressed look with no mouse involved; setDown emits neither pressed nor clicked.
  pressed->setDown(true);
  layout->addWidget(stage);

  layout->addSpacing(6);
  layout->addWidget(heading(QStringLiteral("Tag chips"), column));
  auto* chips = new QHBoxLayout();
  chips->setSpacing(6);
  chips->addWidget(
      new TagChip(QStringLiteral("NEW"), std::nullopt, std::nullopt, TagChip::Size::mini, column));
  chips->addWidget(new TagChip(QStringLiteral("Active"), Theme::color(ColorRole::green),
                               std::nullopt, TagChip::Size::small, column));
  chips->addWidget(new TagChip(QStringLiteral("Featured"), Theme::color(ColorRole::orange),
                               std::string("star.fill"), TagChip::Size::regular, column));
  chips->addWidget(new TagChip(QStringLiteral("Custom"), std::nullopt, std::nullopt,
                               TagChip::Size::regular, column));
  chips->addStretch();
  layout->addLayout(chips);

  layout->addSpacing(6);
  layout->addWidget(heading(QStringLiteral("Brand mark and app icon"), column));
  auto* marks = new QHBoxLayout();
  marks->setSpacing(10);
  for (const int size : {40, 24, 16})
    marks->addWidget(new BrandMark(size, column), 0, Qt::AlignVCenter);
  // Both choices are given outright, so the two icons stand side by side whichever one is in use.
  marks->addWidget(
      new AppIconView(52, AppIconChoice::light, context.defaults, context.dispatcher, column));
  marks->addWidget(
      new AppIconView(52, AppIconChoice::dark, context.defaults, context.dispatcher, column));
  marks->addStretch();
  layout->addLayout(marks);

  layout->addWidget(heading(QStringLiteral("Server icons"), column));
  auto* icons = new QHBoxLayout();
  icons->setSpacing(16);
  icons->addWidget(galleryIcon(context.imageCache, std::string(ComponentGallery::cachedIconURL),
                               QStringLiteral("Cached"), column));
  // Goes through the cache whose requests never finish. Both caches are given the same folder, so
  // this address should stay one that the folder does not hold, or the loading look could be lost.
  icons->addWidget(galleryIcon(pendingIcons, std::string("https://icons.example/pending.png"),
                               QStringLiteral("Loading"), column));
  icons->addWidget(galleryIcon(context.imageCache, std::nullopt, QStringLiteral("None"), column));
  icons->addStretch();
  layout->addLayout(icons);

  layout->addWidget(heading(QStringLiteral("App icon picker"), column));
  auto* picker = new AppIconPicker(currentAppIconChoice(context.defaults), 46, column);
  // Stores the choice in the context's defaults, so a click here changes the setting itself. The
  // context is captured by reference and must outlive the picker.
  picker->onSelectionChanged = [&context](AppIconChoice choice) {
    setAppIconChoice(context.defaults, choice);
  };
  layout->addWidget(picker, 0, Qt::AlignLeft);

  layout->addSpacing(6);
  layout->addWidget(heading(QStringLiteral("Buttons"), column));
  using Kind = InspectorActionButton::Kind;
  // The buttons are made without a parent and handed to the bar. Their empty actions make a click
  // harmless, and the two bars together show the secondary, primary, destructive and disabled
  // looks.
  layout->addWidget(new InspectorActionBar(
      new InspectorActionButton(QStringLiteral("Cancel"), std::nullopt, Kind::secondary, true, {}),
      new InspectorActionButton(QStringLiteral("Save"), std::string("checkmark"), Kind::primary,
                                true, {}),
      column));
  layout->addWidget(new InspectorActionBar(
      new InspectorActionButton(QStringLiteral("Delete"), std::string("trash"), Kind::destructive,
                                true, {}),
      new InspectorActionButton(QStringLiteral("Disabled"), std::nullopt, Kind::primary, false, {}),
      column));
  layout->addStretch();
  return column;
}

// The inspector column: an island holding a scaffold with both bars and every inspector piece.
QWidget* inspectorColumn(double& islandWidth, ImageCache* icons, QWidget* parent) {
  // The width arrives by reference and belongs to the gallery. It must not become a value
  // parameter: the island's callbacks would then refer to a local that is gone once this function
  // returns.
  auto* column = new QWidget(parent);
  auto* layout = new QVBoxLayout(column);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(8);
  layout->addWidget(heading(QStringLiteral("Inspector"), column));
  // The first callback reads the gallery's width and the second stores a new one, so the value
  // lasts as long as the page but is not saved. It starts at 300, between the 260 and 420 given
  // here.
  auto* island = new InspectorIsland([&islandWidth] { return islandWidth; },
                                     [&islandWidth](double width) { islandWidth = width; }, 260,
                                     420, {}, column);
  auto* header =
      new InspectorTitleHeader(QStringLiteral("Project Rules"), std::string("doc.text"),
                               QStringLiteral("~/.agent/rules/project.md"),
                               new TagChip(QStringLiteral("Active"), Theme::color(ColorRole::green),
                                           std::nullopt, TagChip::Size::small));
  auto* footer = new InspectorActionBar(
      new InspectorActionButton(QStringLiteral("Remove"), std::string("trash"),
                                InspectorActionButton::Kind::destructive, true, {}),
      new InspectorActionButton(QStringLiteral("Save"), std::nullopt,
                                InspectorActionButton::Kind::primary, true, {}));
  // The inspector is put together from the inside out: header and footer go into the scaffold, the
  // pieces below into its body, and the filled scaffold into the island.
  auto* scaffold = new InspectorScaffold(header, footer, true);
  auto* body = scaffold->body();
  body->addWidget(new InspectorIconHeader(
      icons, std::string(ComponentGallery::cachedIconURL), "server.rack",
      QStringLiteral("Filesystem"), QStringLiteral("stdio · 14 tools"), 32,
      new TagChip(QStringLiteral("MCP"), std::nullopt, std::nullopt, TagChip::Size::mini)));
  auto* value = new QWidget();
  auto* valueLayout = new QVBoxLayout(value);
  valueLayout->setContentsMargins(0, 0, 0, 0);
  valueLayout->setSpacing(4);
  valueLayout->addWidget(heading(QStringLiteral("Command"), value));
  auto* command = new QLabel(QStringLiteral("npx -y @varno/filesystem ~/Projects"), value);
  applyInspectorMonospacedValue(command);
  valueLayout->addWidget(command);
  body->addWidget(value);
  // This callout and the next share symbol and colour and differ, apart from their text, in the
  // last flag, so the two variants can be compared directly.
  body->addWidget(new InspectorCallout(QStringLiteral("Shared with every wired client."),
                                       "info.circle", Theme::color(ColorRole::accent), true));
  body->addWidget(
      new InspectorCallout(QStringLiteral("Changes apply at the next start of a client."),
                           "info.circle", Theme::color(ColorRole::accent), false));
  body->addWidget(new InspectorWarningBox(
      QStringLiteral("Missing secret"), QStringLiteral("GITHUB_TOKEN is not in the vault yet."),
      "exclamationmark.triangle", Theme::color(ColorRole::orange)));
  auto* editor = new InspectorMarkdownEditor(QStringLiteral("Body"), 64);
  editor->setText(
      QStringLiteral("# Project rules\n\n- Keep functions small.\n- Test every "
                     "behaviour.\n- Never log a secret."));
  body->addWidget(editor);
  // Left without text on purpose, to stand beside the filled editor above as its empty state.
  auto* empty = new InspectorMarkdownEditor(QStringLiteral("Notes"), 64);
  body->addWidget(empty);
  island->setContent(scaffold);
  // The stretch gives the island all the height left under the heading.
  layout->addWidget(island, 1);
  return column;
}

// The section column: the section view in list and grid mode with a selection, and empty; the
// inspector's empty state.
QWidget* sectionColumn(QWidget* parent) {
  auto* column = new QWidget(parent);
  auto* layout = new QVBoxLayout(column);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(8);
  const std::vector<std::string> ids{"filesystem", "github", "terminal"};
  layout->addWidget(heading(QStringLiteral("Section view: list"), column));
  // Each of the three views keeps its own selection, so a click in the list does not move the one
  // in the grid.
  auto* list = sampleSection(ViewMode::list, ids, std::string("github"), column);
  // The three section views have fixed heights, so the stretched card at the end takes whatever
  // height remains.
  list->setFixedHeight(192);
  layout->addWidget(list);
  layout->addWidget(heading(QStringLiteral("Section view: grid"), column));
  auto* grid = sampleSection(ViewMode::grid, {ids[0], ids[1]}, std::string("filesystem"), column);
  grid->setFixedHeight(150);
  layout->addWidget(grid);
  layout->addWidget(heading(QStringLiteral("Section view: empty"), column));
  auto* none = sampleSection(ViewMode::list, {}, std::nullopt, column);
  none->setFixedHeight(120);
  layout->addWidget(none);
  layout->addWidget(heading(QStringLiteral("Inspector: nothing selected"), column));
  auto* card = new GlassPanel(column, 14, false);
  auto* cardLayout = new QVBoxLayout(card);
  cardLayout->setContentsMargins(0, 0, 0, 0);
  cardLayout->addWidget(new InspectorEmptyState(
      "server.rack", QStringLiteral("No Server Selected"),
      QStringLiteral("Select a server to see its tools."), QStringLiteral("Add Server"), [] {},
      card));
  layout->addWidget(card, 1);
  return column;
}

}  // namespace

ComponentGallery::ComponentGallery(AppContext& context, QWidget* parent) : QWidget(parent) {
  // Without an image cache there is no folder to share, so both members stay empty and the loading
  // sample receives a null cache.
  if (context.imageCache) {
    pendingHttp_ = std::make_unique<GalleryPendingHttp>();
    // The cache is given the request object by reference, so that object has to exist first and go
    // last. The members' order in the class ensures the latter, as they are destroyed in reverse.
    pendingIcons_ = std::make_unique<ImageCache>(context.imageCache->folder(), *pendingHttp_,
                                                 context.dispatcher);
  }
  setObjectName(QStringLiteral("componentGallery"));
  // A plain child widget paints no background of its own. With this on, Qt fills it with the
  // palette's Window colour, which is why that role is replaced below.
  setAutoFillBackground(true);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, Theme::color(ColorRole::windowBackground));
  setPalette(palette);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(20, 16, 20, 16);
  row->setSpacing(20);
  row->addWidget(glassColumn(context, pendingIcons_.get(), this));
  row->addWidget(inspectorColumn(islandWidth_, context.imageCache, this));
  // Only this column has a stretch, so extra window width goes to the section views.
  row->addWidget(sectionColumn(this), 1);
}

}  // namespace varno
