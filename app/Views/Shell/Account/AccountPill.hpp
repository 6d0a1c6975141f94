#pragma once

#include <QAbstractButton>
#include <QLabel>

#include "Managers/Support/ObserverList.hpp"

namespace varno {

class AccountAvatar;
class AccountIdentity;

// The foot of the sidebar: the account's avatar and full name and an up-down chevron on a
// capsule that lights up under the pointer. A click opens the quick panel (the window decides
// where); the picture appears as soon as it has been read.
class AccountPill final : public QAbstractButton {
 public:
  explicit AccountPill(AccountIdentity& identity, QWidget* parent = nullptr);
  ~AccountPill() override;

  AccountAvatar* avatar() const { return avatar_; }
  QLabel* nameLabel() const { return name_; }
  bool hovering() const { return hovering_; }
  void refresh();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  AccountIdentity& identity_;
  ObserverList::Token token_;
  AccountAvatar* avatar_;
  QLabel* name_;
  bool hovering_ = false;
};

}  // namespace varno
