#pragma once

#include <QWidget>
#include <optional>
#include <string>

namespace varno {

class ElidedLabel;

// An inspector's header with a symbol (in the accent colour, title-3 size) when given, the title
// (title 3, semibold, one line shortened in the middle) with the `trailing` widget beside it, and
// the subtitle (caption, secondary, one line) when given.
class InspectorTitleHeader final : public QWidget {
 public:
  InspectorTitleHeader(const QString& title, std::optional<std::string> symbol = std::nullopt,
                       std::optional<QString> subtitle = std::nullopt, QWidget* trailing = nullptr,
                       QWidget* parent = nullptr);

  ElidedLabel* titleLabel() const { return title_; }

 private:
  ElidedLabel* title_;
};

// An inspector's header for a server: its icon (`iconSize` square: the picture at `iconPath`
// when it loads, else the fallback symbol), the title (title 3, semibold, one line shortened at
// the end) with the `tag` widget beside it, and the subtitle when given.
class InspectorIconHeader final : public QWidget {
 public:
  InspectorIconHeader(std::optional<QString> iconPath, const std::string& fallbackSymbol,
                      const QString& title, std::optional<QString> subtitle, int iconSize,
                      QWidget* tag = nullptr, QWidget* parent = nullptr);

  ElidedLabel* titleLabel() const { return title_; }

 private:
  ElidedLabel* title_;
};

}  // namespace varno
