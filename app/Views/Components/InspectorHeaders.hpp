#pragma once

#include <QWidget>
#include <optional>
#include <string>

namespace varno {

class ElidedLabel;
class ImageCache;
class ServerIconView;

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

// An inspector's header for a server: its icon (an `iconSize` ServerIconView of `iconURL` through
// `cache`, with the fallback symbol), the title (title 3, semibold, one line shortened at the
// end) with the `tag` widget beside it, and the subtitle when given.
class InspectorIconHeader final : public QWidget {
 public:
  InspectorIconHeader(ImageCache* cache, std::optional<std::string> iconURL,
                      const std::string& fallbackSymbol, const QString& title,
                      std::optional<QString> subtitle, int iconSize, QWidget* tag = nullptr,
                      QWidget* parent = nullptr);

  ElidedLabel* titleLabel() const { return title_; }
  ServerIconView* iconView() const { return icon_; }

 private:
  ElidedLabel* title_;
  ServerIconView* icon_;
};

}  // namespace varno
