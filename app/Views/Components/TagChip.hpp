#pragma once

#include <QColor>
#include <QMargins>
#include <QWidget>
#include <optional>
#include <string>

namespace varno {

// A small capsule label: the text (with a symbol before it when given) in its colour, on the same
// colour at 15 %; the accent colour when none is given. Three sizes with their own font, letter
// tracking and insets.
class TagChip final : public QWidget {
 public:
  enum class Size { mini, small, regular };

  TagChip(const QString& text, std::optional<QColor> color = std::nullopt,
          std::optional<std::string> symbol = std::nullopt, Size size = Size::regular,
          QWidget* parent = nullptr);

  static QFont fontFor(Size size);
  static QMargins insetsFor(Size size);
  // The width of a chip of this text and size, with or without a symbol, or as its symbol alone.
  static int widthFor(const QString& text, bool hasSymbol, Size size, bool symbolOnly = false);
  QString text() const { return text_; }
  // Draws only the symbol, where a row has no room for the text (the caller's tooltip then says
  // what the text said). A chip without a symbol keeps its text.
  void setSymbolOnly(bool symbolOnly);
  bool symbolOnly() const { return symbolOnly_ && symbol_; }
  QColor color() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString text_;
  std::optional<QColor> color_;
  std::optional<std::string> symbol_;
  Size size_;
  bool symbolOnly_ = false;
};

}  // namespace varno
