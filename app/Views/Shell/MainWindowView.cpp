#include "Views/Shell/MainWindowView.hpp"

#include <QApplication>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QShowEvent>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "Managers/Account/AccountIdentity.hpp"
#include "Managers/Rules/RulesInjector.hpp"
#include "Managers/Servers/MCPServerManager.hpp"
#include "Managers/Skills/SkillsInjector.hpp"
#include "Managers/Trash/TrashManager.hpp"
#include "Managers/Updates/UpdaterController.hpp"
#include "Managers/Vault/HandedSecrets.hpp"
#include "Managers/Vault/VaultBrokerController.hpp"
#include "Managers/Wiring/WiringManager.hpp"
#include "Support/Endpoints.hpp"
#include "ViewModels/Shell/ShellEvents.hpp"
#include "ViewModels/Shell/UpdateCommand.hpp"
#include "Views/Activity/ActivityInstaller.hpp"
#include "Views/Components/Hairline.hpp"
#include "Views/Components/InspectorEmptyState.hpp"
#include "Views/Components/InspectorIsland.hpp"
#include "Views/Components/IslandClearance.hpp"
#include "Views/Components/Motion.hpp"
#include "Views/Components/QtText.hpp"
#include "Views/Components/Theme.hpp"
#include "Views/Discover/DiscoverInstaller.hpp"
#include "Views/Feedback/FeedbackPresenter.hpp"
#include "Views/Rules/RulesInstaller.hpp"
#include "Views/Servers/AddServerPopover.hpp"
#include "Views/Servers/ServersInstaller.hpp"
#include "Views/Shell/Account/AccountPill.hpp"
#include "Views/Shell/Account/AccountQuickPanel.hpp"
#include "Views/Shell/AlertSheet.hpp"
#include "Views/Shell/ContentPopoverArea.hpp"
#include "Views/Shell/FocusRing.hpp"
#include "Views/Shell/Island/CommandIsland.hpp"
#include "Views/Shell/OverlayHost.hpp"
#include "Views/Shell/ReturnActivates.hpp"
#include "Views/Shell/ShellManagers.hpp"
#include "Views/Shell/ShellTintColor.hpp"
#include "Views/Shell/SidebarView.hpp"
#include "Views/Shell/ToolbarView.hpp"
#include "Views/Shell/WiringPopoverView.hpp"
#include "Views/Skills/SkillEditNotice.hpp"
#include "Views/Skills/SkillsInstaller.hpp"
#include "Views/Trash/TrashInstaller.hpp"
#include "Views/Vault/AddSecretSheet.hpp"
#include "Views/Vault/VaultInstaller.hpp"

namespace varno {
namespace {

using RouteKind = InspectorRoute::Kind;

// The inspector column's padding: 12 on the leading side, 16 on the others.
constexpr int kInspectorLeading = 12;
constexpr int kInspectorTrailing = 16;
// The command island keeps IslandRoom::gapBelow from the bottom, and this far beyond the
// inspector's width from the trailing edge while the inspector shows.
constexpr int kIslandInspectorGap = 28;

ShellManagers& requiredShell(AppContext& context) {
  if (!context.shell) throw std::logic_error("the main window needs the shell's managers");
  return *context.shell;
}

}  // namespace

MainWindowView::MainWindowView(AppContext& context, QWidget* parent)
    : QWidget(parent),
      context_(context),
      model_(context.defaults),
      sidebarModel_(model_, context.trash),
      width_(context.defaults),
      refresh_(context.dispatcher,
               requiredShell(context).harvestAll
                   ? requiredShell(context).harvestAll
                   : RefreshAll::harvestStore(requiredShell(context).agentRoot),
               [&servers = requiredShell(context).servers] { servers.loadServers(); }),
      toolbarModel_(model_, requiredShell(context).wiring, refresh_),
      serverSelection_(SelectionByName::forServers(model_, shell().servers)),
      ruleSelection_(SelectionByName::forRules(model_, shell().rules)),
      routing_(model_, InspectorRouting::Managers{shell().servers, shell().skills, shell().rules,
                                                  shell().vault, shell().keychain}),
      islandModel_(model_, context.defaults, islandSources()),
      accountModel_(model_, context.defaults,
                    AccountPanelModel::Sources{shell().servers, shell().skills, shell().rules,
                                               context.trash, [&wiring = shell().wiring] {
                                                 return WiringTally::of(wiring.profiles(),
                                                                        wiring.statuses());
                                               }}) {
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
  columns->addWidget(hairline(split, true));

  detail_ = new QWidget(split);
  detail_->setObjectName(QStringLiteral("detail"));
  columns->addWidget(detail_, 1);
  detail_->setAutoFillBackground(true);
  QPalette palette = detail_->palette();
  palette.setColor(QPalette::Window, Theme::color(ColorRole::windowBackground));
  detail_->setPalette(palette);
  auto* detailColumn = new QVBoxLayout(detail_);
  detailColumn->setContentsMargins(0, 0, 0, 0);
  detailColumn->setSpacing(0);
  toolbar_ = new ToolbarView(toolbarModel_, detail_);
  detailColumn->addWidget(toolbar_);
  detailColumn->addWidget(hairline(detail_, false));

  body_ = new QWidget(detail_);
  body_->setObjectName(QStringLiteral("detailBody"));
  auto* row = new QHBoxLayout(body_);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  sections_ = new QStackedWidget(body_);
  sections_->setObjectName(QStringLiteral("sectionStack"));
  row->addWidget(sections_, 1);
  // What shows for a section the window's services leave without a screen (a test's partial
  // services): nothing.
  noSection_ = new QWidget(sections_);
  noSection_->setObjectName(QStringLiteral("noSection"));
  sections_->addWidget(noSection_);
  inspector_ = new QWidget(body_);
  inspector_->setObjectName(QStringLiteral("inspectorSlot"));
  auto* inspectorLayout = new QVBoxLayout(inspector_);
  inspectorLayout->setContentsMargins(kInspectorLeading, kInspectorTrailing, kInspectorTrailing,
                                      kInspectorTrailing);
  island_ = new InspectorIsland([this] { return width_.effective(detailWidth()); },
                                [this](double width) {
                                  width_.set(width, detailWidth());
                                  layoutInspector();
                                },
                                InspectorColumnWidth::minimum,
                                InspectorColumnWidth::upperBound(detailWidth()),
                                [this](double width) { width_.commit(width); }, inspector_);
  inspectorHolder_ = new QWidget(island_);
  inspectorHolder_->setObjectName(QStringLiteral("inspectorContent"));
  auto* holderLayout = new QVBoxLayout(inspectorHolder_);
  holderLayout->setContentsMargins(0, 0, 0, 0);
  island_->setContent(inspectorHolder_);
  inspectorLayout->addWidget(island_);
  row->addWidget(inspector_);
  detailColumn->addWidget(body_, 1);

  // The command island floats over the section, along the bottom.
  commandIsland_ = new QWidget(body_);
  commandIsland_->setObjectName(QStringLiteral("islandSlot"));
  commandIsland_->setAttribute(Qt::WA_TranslucentBackground);
  auto* islandLayout = new QHBoxLayout(commandIsland_);
  islandLayout->setContentsMargins(0, 0, 0, 0);
  islandLayout->setContentsMargins(20, 0, 20, 0);
  commandIslandView_ = new CommandIsland(islandModel_, commandIsland_);
  commandIslandView_->setBackdrop(sections_);
  islandLayout->addWidget(commandIslandView_, 0, Qt::AlignHCenter);
  commandIsland_->hide();
  // The island grows a row when it wraps: its holder is placed again at its new height.
  commandIsland_->installEventFilter(this);

  accountPill_ = new AccountPill(shell().account, sidebar_->footSlot());
  sidebar_->footSlot()->layout()->addWidget(accountPill_);
  connect(accountPill_, &QAbstractButton::clicked, this, [this] { toggleAccountPanel(); });
  accountPill_->setFocusPolicy(Qt::TabFocus);
  returnActivates(accountPill_);
  FocusRing::markCapsule(accountPill_);
  // Over everything in the window but its overlays, so no island or column hides it.
  focusRing_ = new FocusRing(this);
  focusConnection_ = connect(qApp, &QApplication::focusChanged, this,
                             [this](QWidget*, QWidget* now) { focusChanged(now); });
  // Every detection of the clients may change the panel's wiring figures.
  wiringToken_ = shell().wiring.addStatusesObserver([this] { accountModel_.wiringChanged(); });
  // A delete the trash could not take is told here, whichever screen asked for it.
  const auto showFailure = [this](const std::string& message) { showDeleteFailure(message); };
  serverDeleteToken_ = shell().servers.deleteFailures.add(showFailure);
  skillDeleteToken_ = shell().skills.deleteFailures.add(showFailure);
  ruleDeleteToken_ = shell().rules.deleteFailures.add(showFailure);

  // Each section puts its screen, its inspectors and its island hooks in.
  installers_.push_back(std::make_unique<ActivityInstaller>(*this));
  installers_.push_back(std::make_unique<TrashInstaller>(*this));
  installers_.push_back(std::make_unique<VaultInstaller>(*this));
  installers_.push_back(std::make_unique<ServersInstaller>(*this));
  installers_.push_back(std::make_unique<RulesInstaller>(*this));
  installers_.push_back(std::make_unique<DiscoverInstaller>(*this));
  installers_.push_back(std::make_unique<SkillsInstaller>(*this));
  // Last: it shows what the mirror kept of the user's edits once the other sections have their
  // overlay.
  installers_.push_back(std::make_unique<SkillEditNotice>(*this));

  modelToken_ = model_.addObserver([this](AppModel::Property property) {
    if (property == AppModel::Property::currentSection ||
        property == AppModel::Property::inspectorVisible) {
      refresh();
    }
  });
  routingToken_ = routing_.addObserver([this] {
    refreshInspectorContent();
    refreshSheets();
  });
  toolbarToken_ = toolbarModel_.addObserver([this] { refreshPopover(); });
  refresh();
}

MainWindowView::~MainWindowView() {
  // The widgets go below while the focus moves among them: no focus change reaches this view
  // half destroyed.
  disconnect(focusConnection_);
  for (auto& installer : installers_) installer->uninstall();
  shell().wiring.removeStatusesObserver(wiringToken_);
  shell().servers.deleteFailures.remove(serverDeleteToken_);
  shell().skills.deleteFailures.remove(skillDeleteToken_);
  shell().rules.deleteFailures.remove(ruleDeleteToken_);
  model_.removeObserver(modelToken_);
  routing_.removeObserver(routingToken_);
  toolbarModel_.removeObserver(toolbarToken_);
  if (overlay_ && sheet_ != Sheet::none) overlay_->dismiss();
  // The widgets observe the models held here: they go first.
  delete split_;
}

ShellManagers& MainWindowView::shell() const { return requiredShell(context_); }

CommandIslandModel::Sources MainWindowView::islandSources() {
  auto& managers = shell();
  const auto& endpoints = Endpoints::shared();
  return {managers.servers,
          managers.skills,
          managers.rules,
          context_.trash,
          [injector = managers.skillsInjector] {
            if (!injector) return SyncTally{};
            // What the injector's last look at the clients found: reading every client's folder
            // here would hold the window up at every refresh.
            std::vector<SkillSyncStatus> statuses;
            for (const auto& [id, state] : injector->knownStates()) {
              statuses.push_back(state.status);
            }
            return tallySkillTargets(statuses);
          },
          [injector = managers.rulesInjector] {
            if (!injector) return SyncTally{};
            std::vector<RuleSyncStatus> statuses;
            for (const auto& target : injector->targets()) {
              statuses.push_back(injector->status(target));
            }
            return tallyTargets(statuses, RuleSyncStatus::injected, RuleSyncStatus::stale);
          },
          [this](const FolderRequest& request) { return chooseFolder(request); },
          [&events = managers.events] { events.postCommandCenterRefresh(); },
          CommandIslandModel::hostOf(endpoints.registryServersURL),
          CommandIslandModel::hostOf(endpoints.skillsSearchBaseURL.value_or(""))};
}

std::optional<std::filesystem::path> MainWindowView::chooseFolder(const FolderRequest& request) {
  FolderPicker& picker = context_.folderPicker ? *context_.folderPicker : folderPicker_;
  return picker.chooseFolder(request, window());
}

void MainWindowView::setOverlayHost(OverlayHost* overlay) {
  overlay_ = overlay;
  overlay->setPopoverArea(contentPopoverArea(detail_, overlay->parentWidget()));
  commandIslandView_->setOverlayHost(overlay);
  for (auto& installer : installers_) installer->setOverlayHost(overlay);
}

void MainWindowView::toggleAccountPanel() {
  if (!overlay_) return;
  if (sheet_ == Sheet::accountPanel && overlay_->isPopover()) {
    overlay_->dismiss();
    return;
  }
  const QRect anchor(accountPill_->mapTo(overlay_->parentWidget(), QPoint(0, 0)),
                     accountPill_->size());
  overlay_->presentPopover(
      [this](OverlayHost::Dismiss dismiss) {
        AccountQuickPanel::Actions actions;
        actions.dismiss = dismiss;
        actions.refreshServers = [this] { refresh_.refresh(); };
        actions.sendFeedback = [this] {
          // The feedback form takes the overlay's place; the panel closes under it.
          FeedbackPresenter::present(*overlay_, context_);
        };
        const auto feedback = FeedbackPresenter::entry(context_);
        actions.sendFeedbackEnabled = feedback.enabled;
        actions.sendFeedbackHelp = qText(feedback.help);
        actions.checkForUpdates = [this] {
          if (context_.updater) context_.updater->checkForUpdates();
        };
        const auto updates = UpdateCommand::panel(context_.updater);
        actions.checkForUpdatesEnabled = updates.enabled;
        actions.checkForUpdatesHelp = qText(updates.help);
        actions.openSettings = [this] {
          if (openSettings_) openSettings_();
        };
        auto* panel = new AccountQuickPanel(accountModel_, shell().account, std::move(actions));
        accountPanel_ = panel;
        return panel;
      },
      anchor,
      [this] {
        sheet_ = Sheet::none;
        // A closed panel waits for the event loop to be deleted, perhaps after this window and
        // the models it observes: it lets go of them now.
        if (accountPanel_) accountPanel_->detach();
      });
  sheet_ = Sheet::accountPanel;
}

double MainWindowView::detailWidth() const { return detail_ ? detail_->width() : 0; }

QWidget* MainWindowView::sidebarFootSlot() const { return sidebar_->footSlot(); }

QWidget* MainWindowView::sectionView(AppSection section) const {
  const auto found = sectionViews_.find(section);
  return found == sectionViews_.end() ? nullptr : found->second;
}

void MainWindowView::setSectionView(AppSection section, QWidget* view) {
  // The stack keeps the sidebar's order of sections.
  int index = 0;
  for (const auto listed : allAppSections) {
    if (listed == section) break;
    if (sectionViews_.count(listed) > 0) ++index;
  }
  sections_->insertWidget(index, view);
  if (QWidget* old = sectionView(section)) {
    sections_->removeWidget(old);
    old->deleteLater();
  }
  sectionViews_[section] = view;
  IslandClearance::apply(view, islandRoom_);
  refresh();
}

void MainWindowView::refresh() {
  QWidget* screen = sectionView(model_.currentSection());
  if (!screen) screen = noSection_;
  const bool sectionChanged = sections_->currentWidget() != screen;
  sections_->setCurrentWidget(screen);
  if (sectionChanged) fadeIn(screen);
  if (model_.showsInspector() != inspectorShown_) revealInspector(model_.showsInspector());
  refreshInspectorContent();
  layoutInspector();
}

void MainWindowView::revealInspector(bool shown) {
  inspectorShown_ = shown;
  // A slide still running gives way to the new one, which starts where it stood.
  for (auto* running :
       inspector_->findChildren<QVariantAnimation*>(QString(), Qt::FindDirectChildrenOnly)) {
    running->stop();
  }
  if (shown) inspector_->setVisible(true);
  const auto step = [this](double reveal) {
    inspectorReveal_ = reveal;
    layoutInspector();
  };
  const auto done = [this] {
    if (!inspectorShown_) inspector_->setVisible(false);
  };
  if (!isVisible()) {
    step(shown ? 1 : 0);
    done();
    return;
  }
  Motion::animate(inspector_, inspectorReveal_, shown ? 1 : 0, Motion::springMilliseconds,
                  Motion::spring(), step, done);
}

void MainWindowView::fadeIn(QWidget* view) {
  if (!Motion::enabled() || !isVisible()) return;
  auto* effect = new QGraphicsOpacityEffect(view);
  effect->setOpacity(0);
  view->setGraphicsEffect(effect);
  QPointer<QGraphicsOpacityEffect> fading(effect);
  QPointer<QWidget> target(view);
  Motion::animate(
      view, 0, 1, Motion::springMilliseconds, Motion::spring(),
      [fading](double opacity) {
        if (fading) fading->setOpacity(opacity);
      },
      [target, fading] {
        // Removed once the animation's own signal is over: the effect goes with it.
        QMetaObject::invokeMethod(
            target,
            [target, fading] {
              if (target && fading && target->graphicsEffect() == fading) {
                target->setGraphicsEffect(nullptr);
              }
            },
            Qt::QueuedConnection);
      });
}

void MainWindowView::setInspector(InspectorRoute::Kind kind, KeptInspector inspector) {
  auto& kept = keptInspectors_[kind];
  if (kept.widget) kept.widget->deleteLater();
  kept = std::move(inspector);
  // What shows now is built again by the new inspector.
  shownRoute_.reset();
  refreshInspectorContent();
}

void MainWindowView::setFreshInspector(InspectorRoute::Kind kind,
                                       std::function<QWidget*(const InspectorRoute&)> make) {
  freshInspectors_[kind] = std::move(make);
  shownRoute_.reset();
  refreshInspectorContent();
}

std::function<void()> MainWindowView::removesShown(InspectorRoute::Kind kind) {
  return [this, kind] {
    if (const auto shown = routing_.route(); shown.kind == kind) routing_.remove(shown);
  };
}

void MainWindowView::refreshInspectorContent() {
  const auto route = routing_.route();
  if (shownRoute_ == route) return;
  shownRoute_ = route;
  QWidget* content = nullptr;
  if (const auto kept = keptInspectors_.find(route.kind); kept != keptInspectors_.end()) {
    auto& inspector = kept->second;
    if (inspector.widget) {
      inspector.show(inspector.widget, route);
    } else {
      inspector.widget = inspector.make(route);
      inspectorHolder_->layout()->addWidget(inspector.widget);
    }
    content = inspector.widget;
  } else if (route.kind == RouteKind::emptyState) {
    std::optional<QString> actionTitle;
    if (route.actionTitle) actionTitle = QString::fromStdString(*route.actionTitle);
    content = new InspectorEmptyState(route.symbol, QString::fromStdString(route.title),
                                      QString::fromStdString(route.summary), actionTitle,
                                      [this, route] { routing_.performAction(route); });
  } else if (const auto fresh = freshInspectors_.find(route.kind);
             fresh != freshInspectors_.end()) {
    content = fresh->second(route);
  }
  if (QWidget* old = inspectorContent_; old && old != content) {
    const auto oldKept =
        std::find_if(keptInspectors_.begin(), keptInspectors_.end(),
                     [old](const auto& kept) { return kept.second.widget == old; });
    const bool oldIsKept = oldKept != keptInspectors_.end();
    if (oldIsKept && oldKept->second.leave) oldKept->second.leave(old);
    old->hide();
    if (!oldIsKept) {
      // The content changes from inside its own button's click (an empty state's action): the
      // old one leaves the window at once and goes once the click has returned.
      old->setParent(nullptr);
      old->deleteLater();
    }
  }
  // A route whose inspector the window's services leave out (a test's partial services) shows
  // nothing.
  if (content) {
    if (content != inspectorContent_ && inspectorHolder_->layout()->indexOf(content) < 0) {
      inspectorHolder_->layout()->addWidget(content);
    }
    content->show();
  }
  inspectorContent_ = content;
}

void MainWindowView::layoutInspector() {
  const double detail = detailWidth();
  const int effective = int(width_.effective(detail));
  island_->setBounds(InspectorColumnWidth::minimum, InspectorColumnWidth::upperBound(detail));
  island_->setFixedWidth(effective);
  inspector_->setFixedWidth(
      int(std::lround((effective + kInspectorLeading + kInspectorTrailing) * inspectorReveal_)));
  layoutIsland();
}

void MainWindowView::layoutIsland() {
  if (commandIsland_->layout()->count() == 0) {
    commandIsland_->hide();
    return;
  }
  // The island keeps clear of the inspector, and follows it as it slides.
  const int trailing =
      int(std::lround((width_.effective(detailWidth()) + kIslandInspectorGap) * inspectorReveal_));
  // Never below what its layout needs, or it would reach past the window's bottom.
  const int height =
      commandIsland_->sizeHint().expandedTo(commandIsland_->minimumSizeHint()).height();
  commandIsland_->setGeometry(0, body_->height() - height - IslandRoom::gapBelow,
                              body_->width() - trailing, height);
  commandIsland_->show();
  commandIsland_->raise();
  // Taller when it wraps: what scrolls under it keeps more room, so the last item still comes
  // out from under it. Its height as placed, which its layout's minimum may have raised.
  if (const int room = IslandRoom::below(commandIsland_->height()); room != islandRoom_) {
    islandRoom_ = room;
    IslandClearance::apply(sections_, room);
  }
}

void MainWindowView::refreshSheets() {
  if (!overlay_) return;
  if (routing_.showAddServer() && sheet_ != Sheet::addServer) {
    overlay_->present([this](OverlayHost::Dismiss dismiss) {
      auto* form = new AddServerPopover(
          shell().servers, shell().vault,
          [this, dismiss] {
            sheet_ = Sheet::none;
            dismiss();
            routing_.setShowAddServer(false);
          },
          nullptr, &context_.defaults, handOverTo(shell().broker));
      form->setObjectName(QStringLiteral("addServerSheet"));
      return form;
    });
    // After presenting: replacing the popover closes it, which clears the mark.
    sheet_ = Sheet::addServer;
  } else if (routing_.showAddSecret() && sheet_ != Sheet::addSecret) {
    overlay_->present([this](OverlayHost::Dismiss dismiss) {
      return new AddSecretSheet(shell().vault, [this, dismiss] {
        sheet_ = Sheet::none;
        dismiss();
        routing_.setShowAddSecret(false);
      });
    });
    sheet_ = Sheet::addSecret;
  }
}

void MainWindowView::showAlert(const QString& title, const std::string& message,
                               const QString& name) {
  if (!overlay_) return;
  // A notice: it waits for a sheet or popover the user may be typing in, and holds nothing of
  // this content, which may be rebuilt before its turn.
  overlay_->presentNotice([title, message = qText(message), name](OverlayHost::Dismiss dismiss) {
    auto* alert = new AlertSheet(
        title, message, {{QStringLiteral("OK"), QStringLiteral("ok"), std::move(dismiss)}});
    alert->setObjectName(name);
    return alert;
  });
}

void MainWindowView::showDeleteFailure(const std::string& message) {
  showAlert(QStringLiteral("Couldn\u2019t Delete"), message, QStringLiteral("deleteFailedAlert"));
}

void MainWindowView::refreshPopover() {
  if (!overlay_) return;
  const bool shown = sheet_ == Sheet::wiringPopover && overlay_->isPopover();
  if (toolbarModel_.showWiringPopover() && !shown) {
    auto* pill = toolbar_->pill();
    const QRect anchor(pill->mapTo(overlay_->parentWidget(), QPoint(0, 0)), pill->size());
    overlay_->presentPopover(
        [this](OverlayHost::Dismiss) { return new WiringPopoverView(shell().wiring); }, anchor,
        [this] {
          sheet_ = Sheet::none;
          toolbarModel_.setShowWiringPopover(false);
        });
    sheet_ = Sheet::wiringPopover;
  } else if (!toolbarModel_.showWiringPopover() && shown) {
    overlay_->dismiss();
  }
}

void MainWindowView::focusChanged(QWidget* now) {
  const auto inChrome = [now](QWidget* area) { return area && area->isAncestorOf(now); };
  const bool chrome =
      now && (inChrome(toolbar_) || inChrome(commandIsland_) || inChrome(sidebar_->footSlot()));
  focusRing_->follow(chrome ? now : nullptr);
}

void MainWindowView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (event->spontaneous()) return;
  // Each appearance: the saved inspector width, then the trash's clean-up by its retention.
  width_.appear();
  layoutInspector();
  // The keys go to the sidebar when the window opens, so Up and Down change section at once.
  if (!isAncestorOf(window()->focusWidget())) sidebar_->list()->setFocus(Qt::OtherFocusReason);
  context_.trash.autoClean(TrashManager::retentionDays(context_.defaults));
  // Then the vault broker, which listens only while the vault is on and starts once.
  if (auto* broker = shell().broker) broker->start();
}

bool MainWindowView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == commandIsland_ && event->type() == QEvent::LayoutRequest &&
      commandIsland_->isVisible() &&
      commandIsland_->height() != commandIsland_->sizeHint().height()) {
    layoutIsland();
  }
  return QWidget::eventFilter(watched, event);
}

void MainWindowView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  layoutInspector();
}

}  // namespace varno
