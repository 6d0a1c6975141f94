#pragma once

#include <functional>
#include <memory>

#include "ViewModels/Sync/ExportSheetModel.hpp"
#include "Views/Sync/PortabilitySheetKit.hpp"

class QLabel;
class QPushButton;

namespace varno {

struct AppContext;
class BusySpinner;
class FilePicker;
class ToggleSwitch;

// The Export sheet, 460 × 520: what the pack will hold (counts, the secrets by name), the icons
// switch, and the outcome of the last write beside "Cancel" and "Save…", which asks where to
// save and writes the pack in the background.
class ExportSheet final : public PortabilitySheet {
 public:
  ExportSheet(std::unique_ptr<ExportSheetModel> model, FilePicker& picker,
              std::function<void()> dismiss, QWidget* parent = nullptr);
  ~ExportSheet() override;

  // Opens a new sheet over `host` on the context's shared setup services; false without them.
  static bool present(OverlayHost& host, AppContext& context);

  ExportSheetModel& model() { return *model_; }
  void refresh();

 private:
  void buildContent();
  void save();

  std::unique_ptr<ExportSheetModel> model_;
  FilePicker& picker_;
  std::function<void()> dismiss_;
  ObserverList::Token token_ = 0;
  QWidget* reading_ = nullptr;
  QWidget* content_ = nullptr;
  ToggleSwitch* iconsSwitch_ = nullptr;
  QWidget* outcomeRow_ = nullptr;
  QLabel* outcomeSymbol_ = nullptr;
  WrappingText* outcomeText_ = nullptr;
  QPushButton* cancelButton_ = nullptr;
  QPushButton* saveButton_ = nullptr;
  BusySpinner* saveSpinner_ = nullptr;
};

}  // namespace varno
