#pragma once

#include <QFrame>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Models/RegistryServer.hpp"
#include "Models/SkillsModels.hpp"
#include "ViewModels/Discover/DiscoverItemTexts.hpp"

class QLabel;

namespace varno {

class ElidedLabel;
class ImageCache;
class LineLimitedLabel;
class ServerIconView;

// Fills `holder` (a horizontal layout) with the pills, 6 apart, replacing what it held.
void fillDiscoverPills(QWidget* holder, const std::vector<DiscoverPill>& pills);

// A registry server as a list row: icon, title with "from <author>" and "v<version>", the
// description on one line, and its pill at the trailing edge. The list that holds it takes the
// clicks.
class DiscoverRow final : public QWidget {
 public:
  DiscoverRow(ImageCache* cache, const RegistryServer& server, bool isInstalled,
              QWidget* parent = nullptr);
  void setServer(const RegistryServer& server, bool isInstalled);
  const RegistryServer& server() const { return server_; }

 private:
  RegistryServer server_;
  ServerIconView* icon_;
  ElidedLabel* title_;
  QLabel* author_;
  QLabel* version_;
  ElidedLabel* description_;
  QWidget* badge_;
};

// A grid card of the Discover section: a focusable panel that a click, Space or Return selects,
// with the focus ring while it has the focus.
class DiscoverSelectableCard : public QFrame {
 public:
  DiscoverSelectableCard(std::function<void()> onSelect, QWidget* parent);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  std::function<void()> onSelect_;
};

// A registry server as a grid card: icon, title, author and pill, the description cut to three
// lines, then the version; a click selects it.
class DiscoverCard final : public DiscoverSelectableCard {
 public:
  DiscoverCard(ImageCache* cache, const RegistryServer& server, bool isInstalled, bool isSelected,
               std::function<void()> onSelect, QWidget* parent = nullptr);
  void setServer(const RegistryServer& server, bool isInstalled);
  const RegistryServer& server() const { return server_; }

 private:
  RegistryServer server_;
  ServerIconView* icon_;
  ElidedLabel* title_;
  ElidedLabel* author_;
  QWidget* badge_;
  LineLimitedLabel* description_;
  QLabel* version_;
};

// A repository's skills as a list row: the owner's avatar, the repository over the owner, and
// the group's pills.
class SkillGroupRow final : public QWidget {
 public:
  SkillGroupRow(ImageCache* cache, std::optional<std::string> avatarURL, const SkillGroup& group,
                std::int64_t installed, QWidget* parent = nullptr);
  void setGroup(const SkillGroup& group, std::int64_t installed);
  const SkillGroup& group() const { return group_; }

 private:
  SkillGroup group_;
  ElidedLabel* repo_;
  ElidedLabel* owner_;
  QWidget* badges_;
};

// A repository's skills as a grid card: avatar, repository and owner, the pills below; a click
// selects it.
class SkillGroupCard final : public DiscoverSelectableCard {
 public:
  SkillGroupCard(ImageCache* cache, std::optional<std::string> avatarURL, const SkillGroup& group,
                 std::int64_t installed, bool isSelected, std::function<void()> onSelect,
                 QWidget* parent = nullptr);
  void setGroup(const SkillGroup& group, std::int64_t installed);
  const SkillGroup& group() const { return group_; }

 private:
  SkillGroup group_;
  ElidedLabel* repo_;
  ElidedLabel* owner_;
  QWidget* badges_;
};

}  // namespace varno
