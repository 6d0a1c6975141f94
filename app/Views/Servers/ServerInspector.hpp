#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

#include "ViewModels/Servers/ServerInspectorModel.hpp"

class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace varno {

class ImageCache;
class InspectorActionButton;
class OverlayHost;
class SegmentedControl;
class ToggleSwitch;

// The inspector of the selected server: the icon header, where it runs, the Active switch, the
// exposure, its tools or why it has none; Remove, Test (the test-call sheet) and Refresh. The
// window keeps one while servers stay selected and hands it each new server with `setServer`.
class ServerInspector final : public QWidget {
 public:
  struct Services {
    MCPServerManager& servers;
    ServerCatalog& catalog;
    Dispatcher& dispatcher;
    // The folder that holds .agent.
    std::filesystem::path home;
    ImageCache* imageCache = nullptr;
    // Where the test-call sheet shows; none: Test opens nothing.
    std::function<OverlayHost*()> overlay;
    ServerInspectorModel::Work work;
  };

  ServerInspector(Services services, const MCPServer& server, std::function<void()> onRemove,
                  QWidget* parent = nullptr);
  ~ServerInspector() override;

  void setServer(const MCPServer& server);
  ServerInspectorModel& model() { return *model_; }
  void openTestCall();
  // Closes the test-call sheet when it shows this inspector's call.
  void closeTestCall();
  void refresh();

 protected:
  void hideEvent(QHideEvent* event) override;

 private:
  void rebuildHeader();
  void rebuildTools();

  Services services_;
  std::shared_ptr<ServerInspectorModel> model_;
  std::function<void()> onRemove_;
  ObserverList::Token token_;
  std::string headerFor_;
  QWidget* header_;
  QLabel* detailsSymbol_;
  QLabel* details_;
  QLabel* environment_;
  QLabel* startFolder_;
  QLineEdit* startFolderField_;
  QLabel* startFolderNote_;
  QWidget* variant_;
  ToggleSwitch* active_;
  SegmentedControl* exposure_;
  QLabel* explanation_;
  QLabel* toolCount_;
  QWidget* tools_;
  QLabel* note_;
  InspectorActionButton* test_;
  InspectorActionButton* refreshButton_;
  QPointer<OverlayHost> sheetHost_;
  QPointer<QWidget> sheet_;
};

}  // namespace varno
