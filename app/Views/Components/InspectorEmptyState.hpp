#pragma once

#include <QWidget>
#include <functional>
#include <optional>
#include <string>

namespace varno {

// What an inspector shows when there is nothing to inspect: a large symbol, a headline, an
// optional summary and, only when both a title and an action are given, a button with "plus".
class InspectorEmptyState final : public QWidget {
 public:
  InspectorEmptyState(const std::string& symbol, const QString& title,
                      std::optional<QString> summary = std::nullopt,
                      std::optional<QString> actionTitle = std::nullopt,
                      std::function<void()> action = {}, QWidget* parent = nullptr);
};

}  // namespace varno
