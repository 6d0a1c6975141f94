#pragma once

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include "ViewModels/Settings/UninstallSectionModel.hpp"
#include "Views/Components/Theme.hpp"

namespace varno {

class OverlayHost;
class SettingsSection;

// The Advanced pane's "Uninstall" section over its model: the preview and "Disconnect from All
// Clients…", "Disconnecting…" during the run, then the report with "Done". The confirmation is a
// sheet on the settings window's overlay host. The preview is read again each time the section
// comes into view while idle.
class UninstallSection final : public QWidget {
 public:
  UninstallSection(UninstallSectionModel::MakeCoordinator make, OverlayHost& overlay,
                   QWidget* parent = nullptr);
  ~UninstallSection() override;

  UninstallSectionModel& model() { return model_; }
  // Shows the confirmation sheet.
  void confirm();
  void refresh();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void addLabel(const UninstallSectionModel::Label& label, TextStyle style,
                const QString& objectName);
  void addCaption(const std::string& text, const QString& objectName);

  UninstallSectionModel model_;
  OverlayHost& overlay_;
  ObserverList::Token token_;
  SettingsSection* section_;
  QWidget* holder_;
  QWidget* content_ = nullptr;
  QVBoxLayout* rows_ = nullptr;
};

}  // namespace varno
