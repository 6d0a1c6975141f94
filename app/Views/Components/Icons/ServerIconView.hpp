#pragma once

#include <QImage>
#include <QWidget>
#include <optional>
#include <string>

#include "Views/Components/Icons/ImageCache.hpp"

class QVariantAnimation;

namespace varno {

// The square icon of a server, registry entry, skill, stack or repository: the image at `url`
// through the icon cache, fitted into the square, or the fallback symbol in the accent colour
// (faded while a load may still bring an image, at full strength once none came or with no
// address). On a faint rounded square with a hairline border. It loads when first shown and again
// whenever its address changes; without a cache it never loads.
class ServerIconView final : public QWidget {
 public:
  // The symbol's opacity while a load runs.
  static constexpr double fadedOpacity = 0.45;

  ServerIconView(ImageCache* cache, std::optional<std::string> url, std::string fallbackSymbol,
                 int size, QWidget* parent = nullptr);
  ~ServerIconView() override;

  // A new address drops the image at once and loads again (once the view has been shown).
  void setUrl(std::optional<std::string> url);
  const std::optional<std::string>& url() const { return url_; }

  // What it shows: the image (null while none), and the symbol's opacity when it shows the symbol.
  const QImage& image() const { return image_; }
  bool resolved() const { return resolved_; }
  double symbolOpacity() const;

 protected:
  void showEvent(QShowEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void load();
  void arrived(QImage image);

  ImageCache* cache_;
  std::optional<std::string> url_;
  std::string fallbackSymbol_;
  int size_;
  QImage image_;
  QImage fitted_;  // image_ scaled into the square for fittedRatio_
  double fittedRatio_ = 0;
  bool resolved_ = false;
  bool shown_ = false;
  ImageCache::Ticket ticket_;
  // How far an arriving image has faded in over the symbol, 0 to 1.
  double imageOpacity_ = 1;
  QVariantAnimation* fade_;
};

}  // namespace varno
