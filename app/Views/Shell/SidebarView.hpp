#pragma once

#include <QListWidget>
#include <QWidget>

#include "ViewModels/Shell/SidebarModel.hpp"

namespace varno {

// The main window's sidebar: the "Varno" title, one row per section with its symbol (the trash
// row with its count), and a slot at its foot.
class SidebarView final : public QWidget {
 public:
  static constexpr int width = 200;
  // The item data role holding a row's badge text (empty: no badge).
  static constexpr int badgeRole = Qt::UserRole + 1;

  SidebarView(SidebarModel& model, QWidget* parent = nullptr);
  ~SidebarView() override;

  QWidget* footSlot() const { return foot_; }
  QListWidget* list() const { return list_; }
  void refresh();

 private:
  SidebarModel& model_;
  ObserverList::Token token_;
  QListWidget* list_;
  QWidget* foot_;
  bool refreshing_ = false;
};

}  // namespace varno
