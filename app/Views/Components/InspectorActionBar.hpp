#pragma once

#include <QPushButton>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>

namespace varno {

// The footer row of an inspector: the leading widget, room of at least 8, the trailing widget,
// all vertically centred 8 apart. Either may be null.
class InspectorActionBar final : public QWidget {
 public:
  InspectorActionBar(QWidget* leading, QWidget* trailing, QWidget* parent = nullptr);
};

// An inspector's action: the title (with its symbol when given) on the prominent look for a
// primary action and the bordered look otherwise; a destructive one has the destructive role
// (its label in red). Disabled, it is dimmed and cannot be pressed.
class InspectorActionButton final : public QPushButton {
 public:
  enum class Kind { primary, secondary, destructive };

  InspectorActionButton(const QString& title, std::optional<std::string> systemImage, Kind kind,
                        bool isEnabled, std::function<void()> action, QWidget* parent = nullptr);

  Kind kind() const { return kind_; }
  bool isDestructive() const { return kind_ == Kind::destructive; }

 private:
  Kind kind_;
};

}  // namespace varno
