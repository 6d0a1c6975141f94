#pragma once

#include <filesystem>
#include <functional>
#include <memory>

#include "ViewModels/Sync/ImportSheetModel.hpp"
#include "Views/Sync/PortabilitySheetKit.hpp"

class QLabel;
class QPushButton;

namespace varno {

struct AppContext;
class BusySpinner;
class ImageCache;

// The Import sheet, 520 × 600, for one pack file: "Reading pack…", then the review (servers to
// tick, rules and skills, a value per secret) with "Cancel" and "Import", then the report with
// "Done"; a pack that cannot be read, or an import that failed, shows why with only "Cancel".
class ImportSheet final : public PortabilitySheet {
 public:
  ImportSheet(std::unique_ptr<ImportSheetModel> model, ImageCache* icons,
              std::function<void()> dismiss, QWidget* parent = nullptr);
  ~ImportSheet() override;

  // Opens a new sheet for `pack` over `host` on the context's shared setup services; false
  // without them. Its signature is the one the Backup sheet's "Restore" calls.
  static bool present(OverlayHost& host, AppContext& context, const std::filesystem::path& pack);

  ImportSheetModel& model() { return *model_; }
  void refresh();

 private:
  void showReview();
  void showReport();
  void showUnreadable();
  void clearBody();
  QWidget* serversSection(QWidget* parent);
  QWidget* contentSection(QWidget* parent);
  QWidget* secretsSection(QWidget* parent);
  // Builds the secrets section again when the secrets asked for changed (a tick changes them).
  void refreshSecrets();

  std::unique_ptr<ImportSheetModel> model_;
  ImageCache* icons_;
  std::function<void()> dismiss_;
  ObserverList::Token token_ = 0;
  enum class Shown { none, reading, review, report, unreadable };
  Shown shown_ = Shown::none;
  QLabel* selection_ = nullptr;
  std::vector<std::pair<std::string, QAbstractButton*>> serverBoxes_;
  QAbstractButton* rulesBox_ = nullptr;
  QAbstractButton* skillsBox_ = nullptr;
  QVBoxLayout* reviewColumn_ = nullptr;
  QWidget* secrets_ = nullptr;
  std::vector<std::string> shownSecrets_;
  QPushButton* cancelButton_ = nullptr;
  QPushButton* importButton_ = nullptr;
  BusySpinner* importSpinner_ = nullptr;
  QPushButton* doneButton_ = nullptr;
};

}  // namespace varno
