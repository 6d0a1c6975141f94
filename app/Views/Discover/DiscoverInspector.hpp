#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "ViewModels/Discover/RegistryInstallModel.hpp"

class QLabel;
class QPushButton;

namespace varno {

class ImageCache;
class InspectorActionButton;

// The install inspector of a registry server: the icon header, the registry's name, version and
// description, the remote warning, the variables or headers to fill in, how the server runs, the
// repository link, and Install (or "Installed"). Built for one server; the Discover screen hands
// it each later one with `setServer`.
class DiscoverInspector final : public QWidget {
 public:
  struct Services {
    MCPServerManager& servers;
    VaultManager& vault;
    ServerCatalog& catalog;
    ImageCache* imageCache = nullptr;
    // Opens the repository's web address; none: the desktop's browser.
    std::function<void(const std::string& url)> openURL;
  };

  DiscoverInspector(Services services, const RegistryServer& server, QWidget* parent = nullptr);
  ~DiscoverInspector() override;

  void setServer(const RegistryServer& server);
  RegistryInstallModel& model() { return *model_; }
  void refresh();

 private:
  void rebuildHeader();
  void rebuildFields();
  void install();

  Services services_;
  std::unique_ptr<RegistryInstallModel> model_;
  ObserverList::Token token_;
  std::string headerFor_;
  std::string fieldsFor_;
  QWidget* header_;
  QLabel* details_;
  QLabel* description_;
  QWidget* warningBlock_;
  QWidget* noPackageBlock_;
  QWidget* fieldsBlock_;
  QWidget* fields_;
  QLabel* fieldsHeading_;
  QLabel* footnote_;
  QWidget* runsBlock_;
  QLabel* runsHeading_;
  QLabel* runsText_;
  QLabel* transport_;
  QWidget* repositoryBlock_;
  QPushButton* repository_;
  QLabel* error_;
  InspectorActionButton* installButton_;
  QWidget* installed_;
};

}  // namespace varno
