#pragma once

#include <QFrame>
#include <functional>

#include "ViewModels/Vault/AddSecretModel.hpp"

class QLabel;
class QLineEdit;
class QPushButton;

namespace varno {

class VaultManager;

// The form that stores a new vault secret, over a model of its own made for this presentation:
// "Add Secret", a 320-wide form of name, value and description, the warning while the name is
// taken, and Cancel and Add (the default button, on only while the secret can be added). A
// secret the keyring would not take keeps the form open with what was typed and says so.
class AddSecretSheet final : public QFrame {
 public:
  AddSecretSheet(VaultManager& vault, std::function<void()> dismiss, QWidget* parent = nullptr);

  AddSecretModel& model() { return model_; }
  void refresh();

 private:
  void add();

  AddSecretModel model_;
  std::function<void()> dismiss_;
  QLineEdit* name_;
  QLineEdit* value_;
  QLineEdit* description_;
  QWidget* warning_;
  QLabel* warningText_;
  QLabel* error_;
  QPushButton* addButton_;
};

}  // namespace varno
