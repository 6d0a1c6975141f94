#pragma once

#include <QWidget>
#include <functional>
#include <string>

#include "Managers/Support/ObserverList.hpp"
#include "ViewModels/Vault/SecretInspectorModel.hpp"

class QLabel;
class QLineEdit;
class QTextEdit;
class QToolButton;
class QVBoxLayout;

namespace varno {

class ElidedLabel;
class InspectorActionButton;
class VaultAuditLog;

// The inspector of one vault secret over a model of its own: the name under the keyring note,
// the value masked with reveal and copy, a field that replaces it, the description, and the
// newest accesses from the audit log; Delete and Save at the foot. Follows the vault's list
// (a reload brings the stored description) and the audit log (new accesses show at once).
class VaultInspector final : public QWidget {
 public:
  // `onDelete` removes the secret (the window clears the selection first).
  VaultInspector(VaultManager& vault, const VaultKeychain& keychain, VaultAuditLog& auditLog,
                 const std::string& secretName, std::function<void()> onDelete,
                 QWidget* parent = nullptr, SecretInspectorModel::TimeFormat timeFormat = {});
  ~VaultInspector() override;

  SecretInspectorModel& model() { return model_; }
  // Shows the listed secret of this name; another name starts afresh (nothing typed, masked,
  // not copied).
  void showSecret(const std::string& name);
  void refresh();

 private:
  void rebuildAccessRows();
  void copyValue();
  void save();

  VaultManager& vault_;
  VaultAuditLog& auditLog_;
  SecretInspectorModel model_;
  std::function<void()> onDelete_;
  ObserverList::Token vaultToken_;
  ObserverList::Token auditToken_;
  ElidedLabel* title_ = nullptr;
  QLineEdit* value_ = nullptr;
  QToolButton* reveal_ = nullptr;
  QToolButton* copy_ = nullptr;
  QLineEdit* replacement_ = nullptr;
  QLabel* replaceHint_ = nullptr;
  QLabel* error_ = nullptr;
  QTextEdit* description_ = nullptr;
  QWidget* access_ = nullptr;
  QVBoxLayout* accessRows_ = nullptr;
  InspectorActionButton* save_ = nullptr;
  InspectorActionButton* delete_ = nullptr;
};

}  // namespace varno
