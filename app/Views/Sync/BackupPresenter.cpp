#include "Views/Sync/BackupPresenter.hpp"

#include <QEvent>
#include <QPointer>

#include "Sync/PlainSecretValues.hpp"
#include "ViewModels/Sync/SetupPortability.hpp"
#include "Views/Shell/AppContext.hpp"
#include "Views/Shell/OverlayHost.hpp"
#include "Views/Sync/BackupSettings.hpp"

namespace varno {
namespace {

// Watches the host stacked over the Backup sheet for one Import sheet: once that sheet closes,
// however it closes, the host goes and the Backup sheet is told.
class BackupImportWatch final : public QObject {
 public:
  BackupImportWatch(OverlayHost* host, std::function<void()> closed)
      : QObject(host), host_(host), closed_(std::move(closed)) {
    host->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == host_ && event->type() == QEvent::Hide) {
      if (auto closed = std::exchange(closed_, nullptr)) {
        closed();
        host_->deleteLater();
      }
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  OverlayHost* host_;
  std::function<void()> closed_;
};

}  // namespace

bool presentBackupSheet(AppContext& context, OverlayHost& host, PresentImport presentImport) {
  if (!context.backups) return false;
  QPointer<QWidget> window = host.parentWidget();
  host.present(
      [&context, window, presentImport = std::move(presentImport)](OverlayHost::Dismiss dismiss) {
        auto openImport = [&context, window, presentImport](const std::filesystem::path& pack,
                                                            std::function<void()> closed) {
          if (!window || !presentImport) return closed();
          auto* stacked = new OverlayHost(window);
          if (!presentImport(*stacked, context, pack)) {
            delete stacked;
            closed();
            return;
          }
          new BackupImportWatch(stacked, std::move(closed));
        };
        // The sheet names what a backup would carry in plain text.
        std::vector<PlainSecretValue> plainSecrets;
        if (context.portability) plainSecrets = plainSecretValues(context.portability->snapshotter);
        return new BackupSettings(*context.backups, std::move(dismiss), std::move(openImport),
                                  nullptr, {}, {}, plainSecrets);
      });
  return true;
}

}  // namespace varno
