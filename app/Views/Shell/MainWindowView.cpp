#include "Views/Shell/MainWindowView.hpp"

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
#include "Managers/Registry/RegistryClient.hpp"
#include "Managers/Rules/RulesInjector.hpp"
#include "Managers/Servers/MCPServerManager.hpp"
#include "Managers/Skills/SkillCatalog.hpp"
#include "Managers/Skills/SkillsInjector.hpp"
#include "Managers/Skills/SkillsRegistryClient.hpp"
#include "Managers/Trash/TrashManager.hpp"
#include "Managers/Updates/UpdaterController.hpp"
#include "Managers/Vault/VaultBrokerController.hpp"
#include "Managers/Wiring/WiringManager.hpp"
#include "Support/Endpoints.hpp"
#include "ViewModels/Shell/ShellEvents.hpp"
#include "ViewModels/Shell/UpdateCommand.hpp"
#include "Views/Activity/ActivityView.hpp"
#include "Views/Components/Hairline.hpp"
#include "Views/Components/InspectorEmptyState.hpp"
#include "Views/Components/InspectorIsland.hpp"
#include "Views/Components/Motion.hpp"
#include "Views/Components/QtText.hpp"
#include "Views/Components/Theme.hpp"
#include "Views/Discover/DiscoverInspector.hpp"
#include "Views/Discover/DiscoverView.hpp"
#include "Views/Discover/SkillGroupInspector.hpp"
#include "Views/Feedback/FeedbackPresenter.hpp"
#include "Views/Rules/RuleInspector.hpp"
#include "Views/Rules/RulesExportSheet.hpp"
#include "Views/Rules/RulesSyncSheet.hpp"
#include "Views/Rules/RulesView.hpp"
#include "Views/Servers/AddServerPopover.hpp"
#include "Views/Servers/ServerInspector.hpp"
#include "Views/Servers/ServersView.hpp"
#include "Views/Shell/Account/AccountPill.hpp"
#include "Views/Shell/Account/AccountQuickPanel.hpp"
#include "Views/Shell/AlertSheet.hpp"
#include "Views/Shell/Island/CommandIsland.hpp"
#include "Views/Shell/OverlayHost.hpp"
#include "Views/Shell/ShellManagers.hpp"
#include "Views/Shell/ShellTintColor.hpp"
#include "Views/Shell/SidebarView.hpp"
#include "Views/Shell/ToolbarView.hpp"
#include "Views/Shell/WiringPopoverView.hpp"
#include "Views/Skills/SkillInspector.hpp"
#include "Views/Skills/SkillsSyncSheet.hpp"
#include "Views/Skills/SkillsView.hpp"
#include "Views/Trash/TrashView.hpp"
#include "Views/Vault/AddSecretSheet.hpp"
#include "Views/Vault/VaultInspector.hpp"
#include "Views/Vault/VaultView.hpp"

namespace varno {
namespace {

using RouteKind = InspectorRoute::Kind;

// The inspector column's padding: 12 on the leading side, 16 on the others.
constexpr int kInspectorLeading = 12;
constexpr int kInspectorTrailing = 16;
// The command island keeps this far from the bottom, and this far beyond the inspector's width
// from the trailing edge while the inspector shows.
constexpr int kIslandBottom = 18;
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
      activity_(model_, shell().agentRoot / "logs" / "router.log", shell().events),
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
  // Every detection of the clients may change the panel's wiring figures.
  wiringToken_ = shell().wiring.addStatusesObserver([this] { accountModel_.wiringChanged(); });
  if (auto* injector = shell().skillsInjector) {
    skillsInjectorToken_ = injector->addObserver([this] { commandIslandView_->refresh(); });
    // Each presentation makes a sheet, and its model, of its own.
    commandIslandView_->setSheet(
        IslandPresentation::skillsSync,
        [injector, &skills = shell().skills](OverlayHost::Dismiss dismiss) {
          return new SkillsSyncSheet(*injector, skills, std::move(dismiss));
        });
  }
  if (auto* injector = shell().rulesInjector) {
    rulesInjectorToken_ = injector->addObserver([this] { commandIslandView_->refresh(); });
    commandIslandView_->setSheet(IslandPresentation::rulesSync,
                                 [injector, &rules = shell().rules](OverlayHost::Dismiss dismiss) {
                                   return new RulesSyncSheet(*injector, rules, std::move(dismiss));
                                 });
  }

  // A delete the trash could not take is told here, whichever screen asked for it.
  const auto showFailure = [this](const std::string& message) { showDeleteFailure(message); };
  serverDeleteToken_ = shell().servers.deleteFailures.add(showFailure);
  skillDeleteToken_ = shell().skills.deleteFailures.add(showFailure);
  ruleDeleteToken_ = shell().rules.deleteFailures.add(showFailure);

  auto* activity = new ActivityView(activity_);
  setSectionView(AppSection::activity, activity);
  // Its "Empty Trash" asks with the command island's own confirmation.
  setSectionView(AppSection::trash, new TrashView(model_, context.trash, context.defaults, [this] {
                   commandIslandView_->confirmEmptyTrash();
                 }));
  if (auto* feature = shell().vaultFeature) {
    vaultList_ = std::make_unique<VaultListModel>(
        *feature, shell().vault, shell().keychain,
        VaultListModel::Selection{
            [this] { return model_.selectedSecretID(); },
            [this](VaultListModel::SecretID name) { model_.setSelectedSecretID(std::move(name)); }},
        [this] {
          if (auto* broker = shell().broker) broker->start();
        });
    setSectionView(AppSection::vault, new VaultView(*vaultList_, model_));
  }
  commandIslandView_->setSheet(IslandPresentation::addSecret,
                               [&vault = shell().vault](OverlayHost::Dismiss dismiss) {
                                 return new AddSecretSheet(vault, std::move(dismiss));
                               });
  // A new form, and model, for each presentation.
  commandIslandView_->setSheet(
      IslandPresentation::addServer,
      [&servers = shell().servers, &vault = shell().vault](OverlayHost::Dismiss dismiss) {
        return new AddServerPopover(servers, vault, std::move(dismiss));
      });
  installServers();
  installRules();
  installDiscover();
  if (shell().skillCatalog && shell().skillStacks) {
    skillsView_ = new SkillsView(
        model_, shell().skills, *shell().skillCatalog, *shell().skillStacks,
        CommandIslandModel::hostOf(Endpoints::shared().skillsSearchBaseURL.value_or("")),
        context_.imageCache);
    setSectionView(AppSection::skills, skillsView_);
    // One inspector for every skill selected in turn: its draft belongs to the skill it was
    // loaded from, so the column hands it each skill instead of building a new one.
    const auto listedSkill = [&skills = shell().skills](const InspectorRoute& route) {
      for (const auto& skill : skills.skills()) {
        if (skill.id == route.itemID) return skill;
      }
      return AgentSkill{};
    };
    setInspector(RouteKind::skill,
                 {[this, listedSkill](const InspectorRoute& route) -> QWidget* {
                    auto& catalog = *shell().skillCatalog;
                    return new SkillInspector(
                        {shell().skills, catalog, context_.dispatcher, catalog.fetchDetail()},
                        listedSkill(route), [this] {
                          // The skill shown when Delete is pressed; the selection goes first.
                          if (const auto shown = routing_.route(); shown.kind == RouteKind::skill) {
                            routing_.remove(shown);
                          }
                        });
                  },
                  [listedSkill](QWidget* inspector, const InspectorRoute& route) {
                    static_cast<SkillInspector*>(inspector)->setSkill(listedSkill(route));
                  },
                  {},
                  {}});
  }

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
  if (auto* injector = shell().rulesInjector) injector->removeObserver(rulesInjectorToken_);
  if (auto* injector = shell().skillsInjector) injector->removeObserver(skillsInjectorToken_);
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
            std::vector<SkillSyncStatus> statuses;
            for (const auto& target : injector->targets()) {
              statuses.push_back(injector->status(target));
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
  commandIslandView_->setOverlayHost(overlay);
  if (skillsView_) skillsView_->setOverlayHost(overlay);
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

void MainWindowView::installServers() {
  auto& managers = shell();
  if (!managers.catalog) return;
  setSectionView(AppSection::servers,
                 new ServersView(managers.servers, *managers.catalog, context_.defaults, model_,
                                 context_.imageCache));
  const auto listed = [&servers = managers.servers](const InspectorRoute& route) {
    for (const auto& server : servers.servers()) {
      if (server.id == route.itemID) return server;
    }
    return MCPServer{};
  };
  setInspector(
      RouteKind::server,
      {[this, &managers, listed](const InspectorRoute& route) -> QWidget* {
         ServerInspector::Services services{managers.servers,
                                            *managers.catalog,
                                            context_.dispatcher,
                                            managers.agentRoot.parent_path(),
                                            context_.imageCache,
                                            [this] { return overlay_.data(); },
                                            {}};
         // Removes the server shown when Remove is pressed, which a kept inspector may have
         // been handed after it was made.
         return new ServerInspector(std::move(services), listed(route), [this] {
           if (const auto shown = routing_.route(); shown.kind == RouteKind::server) {
             routing_.remove(shown);
           }
         });
       },
       [listed](QWidget* inspector, const InspectorRoute& route) {
         static_cast<ServerInspector*>(inspector)->setServer(listed(route));
       },
       [](QWidget* inspector) { static_cast<ServerInspector*>(inspector)->closeTestCall(); },
       {}});
}

void MainWindowView::installRules() {
  auto& rules = shell().rules;
  setSectionView(AppSection::rules, new RulesView(rules, model_));
  const auto choose = [this](const FolderRequest& request) { return chooseFolder(request); };
  // A new sheet, and model, for each presentation.
  commandIslandView_->setSheet(IslandPresentation::rulesExport,
                               [&rules, choose](OverlayHost::Dismiss dismiss) {
                                 return new RulesExportSheet(rules, choose, std::move(dismiss));
                               });
  const auto listed = [&rules](const InspectorRoute& route) {
    for (const auto& rule : rules.rules()) {
      if (rule.id == route.itemID) return rule;
    }
    return SystemRule{};
  };
  // One inspector for every rule selected in turn: its draft belongs to the rule it was loaded
  // from, and a saved rule comes back under a new id with the selection carried by its name.
  setInspector(RouteKind::rule,
               {[this, &rules, listed, choose](const InspectorRoute& route) -> QWidget* {
                  return new RuleInspector(
                      rules, listed(route),
                      [this] {
                        // The rule shown when Delete is pressed.
                        if (const auto shown = routing_.route(); shown.kind == RouteKind::rule) {
                          routing_.remove(shown);
                        }
                      },
                      choose);
                },
                [listed](QWidget* inspector, const InspectorRoute& route) {
                  static_cast<RuleInspector*>(inspector)->setRule(listed(route));
                },
                {},
                {}});
}

void MainWindowView::installDiscover() {
  auto& managers = shell();
  if (!managers.catalog) return;
  Dispatcher& dispatcher = context_.dispatcher;
  const auto webRoot = Endpoints::shared().codeHostWebRoot;
  // The clients are looked up at each visit and each install, so a screen can point them
  // elsewhere before it shows.
  const auto registry = [&managers]() -> RegistryClient& {
    return managers.registryClient ? *managers.registryClient : RegistryClient::shared();
  };
  const auto skills = [&managers]() -> SkillsRegistryClient& {
    return managers.skillsClient ? *managers.skillsClient : SkillsRegistryClient::shared();
  };
  discoverView_ = new DiscoverView(DiscoverView::Services{
      model_, managers.servers, managers.skills, dispatcher, context_.imageCache, webRoot,
      [&dispatcher, registry] { return std::make_unique<DiscoverModel>(dispatcher, registry()); },
      [&dispatcher, skills] {
        return std::make_unique<SkillsDiscoverModel>(dispatcher, skills());
      }});
  setSectionView(AppSection::discover, discoverView_);
  // The inspector column shows only what the visit's models hold.
  routing_.setDiscoverItems(
      {[view = discoverView_](const std::string& name) { return view->server(name).has_value(); },
       [view = discoverView_](const std::string& id) { return view->group(id).has_value(); }});
  discoverView_->onItemsChanged = [this] { routing_.discoverItemsChanged(); };

  const auto listedServer = [view = discoverView_](const InspectorRoute& route) {
    return view->server(route.itemID).value_or(RegistryServer{});
  };
  setInspector(RouteKind::registryServer,
               {[this, &managers, listedServer](const InspectorRoute& route) -> QWidget* {
                  DiscoverInspector::Services services{
                      managers.servers, managers.vault, *managers.catalog, context_.imageCache, {}};
                  return new DiscoverInspector(services, listedServer(route));
                },
                [listedServer](QWidget* inspector, const InspectorRoute& route) {
                  static_cast<DiscoverInspector*>(inspector)->setServer(listedServer(route));
                },
                {},
                {}});
  if (!managers.skillCatalog) return;
  const auto listedGroup = [view = discoverView_](const InspectorRoute& route) {
    return view->group(route.itemID).value_or(SkillGroup{});
  };
  setInspector(
      RouteKind::skillGroup,
      {[this, &managers, listedGroup, skills, webRoot](const InspectorRoute& route) -> QWidget* {
         SkillGroupInspector::Services services{
             {managers.skills, *managers.skillCatalog, context_.dispatcher,
              [skills](const std::string& owner, const std::string& repo,
                       const std::vector<std::string>& ids) {
                return skills().fetchDetails(owner, repo, ids);
              },
              webRoot},
             context_.imageCache,
             {}};
         return new SkillGroupInspector(std::move(services), listedGroup(route));
       },
       [listedGroup](QWidget* inspector, const InspectorRoute& route) {
         static_cast<SkillGroupInspector*>(inspector)->setGroup(listedGroup(route));
       },
       {},
       {}});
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
  } else if (route.kind == RouteKind::secret && shell().auditLog) {
    content = new VaultInspector(shell().vault, shell().keychain, *shell().auditLog, route.itemID,
                                 [this, route] { routing_.remove(route); });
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
  const int height = commandIsland_->sizeHint().height();
  commandIsland_->setGeometry(0, body_->height() - height - kIslandBottom,
                              body_->width() - trailing, height);
  commandIsland_->show();
  commandIsland_->raise();
}

void MainWindowView::refreshSheets() {
  if (!overlay_) return;
  if (routing_.showAddServer() && sheet_ != Sheet::addServer) {
    overlay_->present([this](OverlayHost::Dismiss dismiss) {
      auto* form = new AddServerPopover(shell().servers, shell().vault, [this, dismiss] {
        sheet_ = Sheet::none;
        dismiss();
        routing_.setShowAddServer(false);
      });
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

void MainWindowView::showDeleteFailure(const std::string& message) {
  if (!overlay_) return;
  overlay_->present([this, message](OverlayHost::Dismiss) {
    auto* alert = new AlertSheet(QStringLiteral("Couldn\u2019t Delete"), qText(message),
                                 {{QStringLiteral("OK"), QStringLiteral("ok"), [this] {
                                     if (overlay_) overlay_->dismiss();
                                   }}});
    alert->setObjectName(QStringLiteral("deleteFailedAlert"));
    return alert;
  });
  sheet_ = Sheet::none;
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
