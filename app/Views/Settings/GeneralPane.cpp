/*
 * Connects pickers for appearance, accent, icon, namespace, retention and login launch to one
 * model. User input goes through the handlers into the model, and refresh() puts the model's state
 * back into the controls, on notification and once after building. The pickers report positions,
 * which the handlers turn into values by indexing the model's item lists, so the controls must be
 * filled in the order of those lists. Signals of the combo boxes and the switch are blocked while
 * refresh() sets them, which keeps a redraw from counting as input.
 */
#include "Views/Settings/GeneralPane.hpp"

#include <QSignalBlocker>
#include <QVBoxLayout>
#include <stdexcept>

#include "Managers/Home/LoginItem.hpp"
#include "Managers/Servers/MCPServerManager.hpp"
#include "Views/Components/AppIcon/AppIconPicker.hpp"
#include "Views/Components/QtText.hpp"
#include "Views/Components/SegmentedControl.hpp"
#include "Views/Settings/AccentPicker.hpp"
#include "Views/Settings/SettingsForm.hpp"
#include "Views/Shell/ShellManagers.hpp"

namespace varno {
namespace {

// Stands for the login item where the application has none to offer (tests without one).
class GeneralPaneNoLoginItem final : public LoginItem {
 public:
  bool isEnabled() const override { return false; }
  // Registering fails loudly instead of seeming to work; unregistering has nothing to undo and
  // succeeds.
  void registerItem() override { throw std::runtime_error("no login item"); }
  void unregisterItem() override {}
};

}  // namespace

GeneralPane::GeneralPane(AppContext& context, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("generalPane"));
  LoginItem* loginItem = context.loginItem;
  // The model needs a login item in either case. The substitute is held in a member declared
  // before model_, so it is destroyed after the model that was given it.
  if (!loginItem) {
    missingLoginItem_ = std::make_unique<GeneralPaneNoLoginItem>();
    loginItem = missingLoginItem_.get();
  }
  // context.shell is dereferenced unchecked, so the context must carry a shell before this pane is
  // built.
  model_ = std::make_unique<GeneralPaneModel>(context.defaults, context.shell->servers, *loginItem,
                                              iconApplier_);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* form = new SettingsForm(this);
  layout->addWidget(form);

  auto* look = form->addSection(qText(GeneralPaneModel::appearanceHeader));
  std::vector<SegmentedControl::Segment> segments;
  // Segments follow appearanceItems() one for one, because the handler below uses the segment's
  // index to find the value. at() throws if the two ever differ in length and the index runs past
  // the end.
  for (const auto& item : GeneralPaneModel::appearanceItems()) {
    segments.push_back({qText(item.title), {}, QStringLiteral("appearance.") + qText(item.value)});
  }
  appearance_ = new SegmentedControl(std::move(segments));
  appearance_->setObjectName(QStringLiteral("appearancePicker"));
  appearance_->setOnChanged([this](int index) {
    model_->setAppearance(GeneralPaneModel::appearanceItems().at(std::size_t(index)).value);
  });
  look->addLabeledRow(qText(GeneralPaneModel::appearanceTitle), appearance_);
  accent_ = new AccentPicker();
  accent_->onPicked = [this](AccentChoice choice) { model_->setAccent(choice); };
  look->addLabeledRow(qText(GeneralPaneModel::accentTitle), accent_);
  appIcon_ = new AppIconPicker(model_->appIcon(), GeneralPaneModel::appIconThumb);
  appIcon_->setObjectName(QStringLiteral("appIconPicker"));
  appIcon_->onSelectionChanged = [this](AppIconChoice choice) { model_->setAppIcon(choice); };
  look->addLabeledRow(qText(GeneralPaneModel::appIconTitle), appIcon_);

  auto* defaultsSection = form->addSection(qText(GeneralPaneModel::defaultsHeader));
  namespaces_ = new QComboBox();
  namespaces_->setObjectName(QStringLiteral("namespacePicker"));
  namespaces_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  // activated comes from the user's choice, not from setCurrentIndex(). The items are fetched
  // again at that moment, so the index is checked against the current list before it is used.
  connect(namespaces_, &QComboBox::activated, this, [this](int index) {
    const auto items = model_->namespaceItems();
    if (index >= 0 && std::size_t(index) < items.size()) {
      model_->setSelectedNamespace(items[std::size_t(index)].value);
    }
  });
  defaultsSection->addLabeledRow(qText(GeneralPaneModel::namespaceTitle), namespaces_);
  retention_ = new QComboBox();
  retention_->setObjectName(QStringLiteral("retentionPicker"));
  for (const auto& item : GeneralPaneModel::retentionItems())
    retention_->addItem(qText(item.title));
  connect(retention_, &QComboBox::activated, this, [this](int index) {
    // Same lookup as for the namespaces, but on a static list, which filled the box above in the
    // same order.
    const auto items = GeneralPaneModel::retentionItems();
    if (index >= 0 && std::size_t(index) < items.size()) {
      model_->setRetentionDays(items[std::size_t(index)].days);
    }
  });
  defaultsSection->addLabeledRow(qText(GeneralPaneModel::retentionTitle), retention_);

  auto* login = form->addSection({}, qText(GeneralPaneModel::launchAtLoginFooter));
  launchAtLogin_ = new QCheckBox(qText(GeneralPaneModel::launchAtLoginTitle));
  launchAtLogin_->setObjectName(QStringLiteral("launchAtLoginSwitch"));
  // Depends on the context's own item, not the substitute, so the switch is greyed when the
  // substitute is in use.
  launchAtLogin_->setEnabled(context.loginItem != nullptr);
  connect(launchAtLogin_, &QCheckBox::toggled, this, [this](bool on) {
    model_->setLaunchAtLogin(on);
    // A failed change leaves the model unchanged where the switch moved: show the real state.
    refresh();
  });
  login->addRow(launchAtLogin_);
  form->finish();

  token_ = model_->addObserver([this] { refresh(); });
  refresh();
}

// Has to come before the members go: the observer captures `this`, and the token belongs to
// model_.
GeneralPane::~GeneralPane() { model_->removeObserver(token_); }

void GeneralPane::refresh() {
  appearance_->setCurrentIndex(int(model_->appearanceIndex()));
  accent_->setSelection(model_->checkedAccent(), qText(model_->accentLabel()));
  appIcon_->setSelection(model_->appIcon());
  {
    const QSignalBlocker blocker(namespaces_);
    // The list is rebuilt on each refresh because the model's namespaces can differ from the last
    // time. Clearing and adding items moves the current index along the way, hence the blocker
    // around the whole rebuild.
    namespaces_->clear();
    for (const auto& item : model_->namespaceItems()) namespaces_->addItem(qText(item.title));
    const auto index = model_->namespaceIndex();
    // Without a matching item the index is -1, which leaves the box with nothing selected instead
    // of showing the first entry as if it were chosen.
    namespaces_->setCurrentIndex(index ? int(*index) : -1);
  }
  {
    const QSignalBlocker blocker(retention_);
    const auto index = model_->retentionIndex();
    retention_->setCurrentIndex(index ? int(*index) : -1);
  }
  // Unblocked, setChecked() would emit toggled on a change, and that handler both writes to the
  // model and calls refresh() again.
  const QSignalBlocker blocker(launchAtLogin_);
  launchAtLogin_->setChecked(model_->launchAtLogin());
}

}  // namespace varno
