#pragma once

#include <QWidget>
#include <functional>
#include <map>
#include <string>

#include "Models/VaultSecret.hpp"
#include "ViewModels/Shell/AppModel.hpp"
#include "ViewModels/Vault/VaultListModel.hpp"

class QMenu;
class QStackedWidget;

namespace varno {

class SelectableSectionView;

// The vault section over its model: while the vault is off, the prompt that switches it on;
// else the secrets (names and descriptions, never values) as rows or cards after the window's
// list/grid choice, filtered by the section's search text. Picking one selects it for the
// inspector; each row and card has a menu (right click, or the Menu key once it has the focus)
// that copies the value or deletes the secret. Reloads the vault each time it comes on screen
// while the vault is on.
class VaultView final : public QWidget {
 public:
  VaultView(VaultListModel& model, AppModel& appModel, QWidget* parent = nullptr);
  ~VaultView() override;

  SelectableSectionView* section() const { return section_; }
  // Whether the prompt (rather than the list) shows.
  bool showsPrompt() const;
  // The menu of one secret: "Copy Value", a divider, "Delete". The caller shows and deletes it.
  QMenu* makeMenu(const std::string& name, QWidget* parent);
  void refresh();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QWidget* makeRow(const std::string& name);
  QWidget* makeCard(const std::string& name, bool selected, std::function<void()> select);
  void openMenu(const std::string& name, QWidget* over, const QPoint& globalPosition);

  VaultListModel& model_;
  AppModel& appModel_;
  ObserverList::Token modelToken_;
  AppModel::Token appToken_;
  // Red, above the list, while the broker does not answer agents.
  QLabel* brokerNotice_ = nullptr;
  QLabel* refusalNotice_ = nullptr;
  QStackedWidget* stack_;
  QWidget* prompt_;
  SelectableSectionView* section_;
  // The secrets the list shows, by name: what rows and cards are made from.
  std::map<std::string, VaultSecret> shown_;
  // The vault section's search text, kept while another section shows.
  std::string lastSearch_;
};

}  // namespace varno
