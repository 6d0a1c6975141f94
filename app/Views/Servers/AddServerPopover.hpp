#pragma once

#include <QFrame>
#include <functional>
#include <string>
#include <vector>

#include "ViewModels/Servers/AddServerModel.hpp"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace varno {

class MCPServerManager;
class SegmentedControl;
class UserDefaults;
class VaultManager;

// The form that adds one server by hand, 392 wide, over a model of its own made for this
// presentation: the paste area, Local or Remote, the name with its red line, the command and
// arguments or the endpoint, the environment or header rows (a secret row's value masked), and
// Cancel and Add (the default button, on only while the server can be added). Add closes the
// form unless the vault refused a typed secret; then the form stays with what was typed.
class AddServerPopover final : public QFrame {
 public:
  // With `defaults`, the form adds the server to the namespace the Servers section shows.
  // `handOver` is told the secrets typed for a server once it is added (AddServerModel).
  AddServerPopover(MCPServerManager& servers, VaultManager& vault, std::function<void()> dismiss,
                   QWidget* parent = nullptr, const UserDefaults* defaults = nullptr,
                   HandOverSecrets handOver = {});
  ~AddServerPopover() override;

  AddServerModel& model() { return model_; }
  // Sets every text and state from the model; rows are rebuilt only when their list changed.
  void refresh();

 private:
  struct RowWidgets {
    std::string id;
    QLineEdit* name;
    QLineEdit* value;
    QToolButton* secret;
  };

  void add();
  void rebuildRows();
  QWidget* makeRow(const AddServerModel::VarField& field);

  AddServerModel model_;
  std::function<void()> dismiss_;
  ObserverList::Token modelToken_;

  QPushButton* pasteToggle_;
  QWidget* pasteArea_;
  QPlainTextEdit* pasteEditor_;
  QLabel* pasteError_;
  QPushButton* parseButton_;
  SegmentedControl* modePicker_;
  QLineEdit* nameField_;
  QLabel* nameWarning_;
  QLabel* namespaceNote_;
  QWidget* localGroup_;
  QLineEdit* commandField_;
  QLineEdit* argumentsField_;
  QWidget* remoteGroup_;
  QLineEdit* urlField_;
  QLabel* rowsHeader_;
  QVBoxLayout* rowsLayout_;
  std::vector<RowWidgets> rows_;
  QLabel* addError_;
  QLabel* footerHint_;
  QPushButton* addButton_;
};

}  // namespace varno
