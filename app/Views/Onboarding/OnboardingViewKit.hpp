#pragma once

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QPushButton>
#include <QString>
#include <QWidget>
#include <functional>
#include <string>
#include <string_view>

#include "ViewModels/Onboarding/OnboardingColor.hpp"
#include "Views/Components/Theme.hpp"

class QBoxLayout;

namespace varno {

// The pieces the onboarding steps share: their text styles beyond the theme's (the large title
// and the second-level title), their colours, the rounded card surface, the copy button and the
// clipboard.
namespace OnboardingViewKit {

QFont largeTitleFont();
QFont title2Font();
QColor color(OnboardingColor color);

// A label in `style` and `role`; wrapping labels grow as tall as their text needs.
QLabel* label(const QString& text, TextStyle style, ColorRole role, QWidget* parent,
              bool wrap = false);
QLabel* label(const QString& text, const QFont& font, const QColor& color, QWidget* parent,
              bool wrap = false);
// A symbol drawn at `size` in `color`.
QLabel* symbol(std::string_view name, const QColor& color, int size, QWidget* parent);
void setSymbol(QLabel* label, std::string_view name, const QColor& color, int size);

// Adds `widget` to `column`, `width` wide and centred. Wrapping text inside keeps the height it
// needs (a widget added with an alignment would get its one-line height).
void addCentred(QBoxLayout* column, QWidget* widget, int width);

// Clears the clipboard and puts `text` on it as plain text.
void copyPlainText(const std::string& text);

// A text button with a symbol whose label and symbol follow a copy ("Copied" for a while).
class CopyButton final : public QPushButton {
 public:
  enum class Look { borderless, bordered };
  CopyButton(Look look, const QString& tooltip, std::function<void()> action,
             QWidget* parent = nullptr);
  // The label and symbol shown now.
  void setFace(std::string_view label, std::string_view symbol);
};

}  // namespace OnboardingViewKit

// A label that wraps onto as many lines as its width needs: its height follows the width it
// gets, never a guessed one, and the text sits at the top of its room.
class WrappingLabel final : public QLabel {
 public:
  explicit WrappingLabel(const QString& text, QWidget* parent = nullptr);
  QSize minimumSizeHint() const override;
};

// A rounded card on the control background (corner 12 unless told); a tappable card also
// answers the mouse anywhere inside it and Space while it has the focus.
class OnboardingCard : public QWidget {
 public:
  explicit OnboardingCard(QWidget* parent = nullptr, double radius = 12);

  void setTappable(std::function<void()> onTap);
  double radius() const { return radius_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  double radius_;
  std::function<void()> onTap_;
};

}  // namespace varno
