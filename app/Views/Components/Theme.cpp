#include "Views/Components/Theme.hpp"

#include <QApplication>
#include <QFontDatabase>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>

namespace varno {
namespace {

Theme::Appearance currentAppearance = Theme::Appearance::system;
AccentChoice currentAccent = AccentChoice::indigo;

QColor rgb(std::uint32_t value) { return QColor::fromRgb(value); }

QPalette paletteFor(bool dark) {
  QPalette palette;
  const QColor window = dark ? QColor(0x23, 0x23, 0x26) : QColor(0xEC, 0xEC, 0xEE);
  const QColor base = dark ? QColor(0x1C, 0x1C, 0x1E) : QColor(0xFF, 0xFF, 0xFF);
  const QColor text = dark ? QColor(0xF2, 0xF2, 0xF7) : QColor(0x1D, 0x1D, 0x1F);
  const QColor button = dark ? QColor(0x3A, 0x3A, 0x3C) : QColor(0xF7, 0xF7, 0xF8);
  palette.setColor(QPalette::Window, window);
  palette.setColor(QPalette::WindowText, text);
  palette.setColor(QPalette::Base, base);
  palette.setColor(QPalette::AlternateBase, dark ? QColor(0x2C, 0x2C, 0x2E) : QColor(0xF5, 0xF5, 0xF7));
  palette.setColor(QPalette::Text, text);
  palette.setColor(QPalette::Button, button);
  palette.setColor(QPalette::ButtonText, text);
  palette.setColor(QPalette::ToolTipBase, base);
  palette.setColor(QPalette::ToolTipText, text);
  palette.setColor(QPalette::PlaceholderText, dark ? QColor(0x8E, 0x8E, 0x93) : QColor(0x8E, 0x8E, 0x93));
  palette.setColor(QPalette::Mid, dark ? QColor(0x48, 0x48, 0x4A) : QColor(0xC7, 0xC7, 0xCC));
  palette.setColor(QPalette::Dark, dark ? QColor(0x10, 0x10, 0x12) : QColor(0xA0, 0xA0, 0xA5));
  palette.setColor(QPalette::Light, dark ? QColor(0x4A, 0x4A, 0x4E) : QColor(0xFF, 0xFF, 0xFF));
  palette.setColor(QPalette::BrightText, QColor(0xFF, 0x3B, 0x30));
  const QColor disabled = dark ? QColor(0x63, 0x63, 0x66) : QColor(0xAE, 0xAE, 0xB2);
  for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
    palette.setColor(QPalette::Disabled, role, disabled);
  }
  return palette;
}

QColor accentColor() {
  if (const auto fixed = fixedColor(currentAccent)) return rgb(*fixed);
  if (currentAccent == AccentChoice::monotone) return Theme::color(ColorRole::primaryText);
  // The desktop's own accent: the standard palette's highlight.
  return QApplication::style() ? QApplication::style()->standardPalette().color(QPalette::Highlight)
                               : QColor(0x30, 0x8C, 0xC6);
}

}  // namespace

Theme::Appearance Theme::appearanceFor(std::string_view stored) {
  if (stored == "light") return Appearance::light;
  if (stored == "dark") return Appearance::dark;
  return Appearance::system;
}

void Theme::apply(Appearance appearance, AccentChoice accent) {
  currentAppearance = appearance;
  currentAccent = accent;
  if (QApplication::style()->name().compare("fusion", Qt::CaseInsensitive) != 0) {
    QApplication::setStyle(QStyleFactory::create("Fusion"));
  }
  QPalette palette = paletteFor(isDark());
  const QColor accentTint = accentColor();
  palette.setColor(QPalette::Highlight, accentTint);
  palette.setColor(QPalette::HighlightedText,
                   accentTint.lightnessF() > 0.6 ? QColor(0x1D, 0x1D, 0x1F) : QColor(Qt::white));
  palette.setColor(QPalette::Link, accentTint);
  QApplication::setPalette(palette);
  QApplication::setFont(font(TextStyle::body));
}

Theme::Appearance Theme::appearance() { return currentAppearance; }
AccentChoice Theme::accentChoice() { return currentAccent; }
bool Theme::isDark() { return currentAppearance == Appearance::dark; }

QColor Theme::color(ColorRole role) {
  const bool dark = isDark();
  const QColor label = dark ? QColor(0xF2, 0xF2, 0xF7) : QColor(0x1D, 0x1D, 0x1F);
  switch (role) {
    case ColorRole::accent: return accentColor();
    case ColorRole::primaryText: return label;
    case ColorRole::secondaryText: return withAlpha(label, dark ? 0.60 : 0.62);
    case ColorRole::tertiaryText: return withAlpha(label, dark ? 0.38 : 0.36);
    case ColorRole::quaternaryText: return withAlpha(label, dark ? 0.22 : 0.2);
    case ColorRole::separator: return withAlpha(label, dark ? 0.16 : 0.12);
    case ColorRole::material:
      return dark ? QColor(0x2C, 0x2C, 0x30, 0xD9) : QColor(0xFF, 0xFF, 0xFF, 0xCC);
    case ColorRole::windowBackground: return dark ? QColor(0x1E, 0x1E, 0x21) : QColor(0xF4, 0xF4, 0xF6);
    case ColorRole::sidebarBackground: return dark ? QColor(0x28, 0x28, 0x2C) : QColor(0xE6, 0xE6, 0xEA);
    case ColorRole::controlBackground: return dark ? QColor(0x3A, 0x3A, 0x3E) : QColor(0xFF, 0xFF, 0xFF);
    case ColorRole::green: return dark ? QColor(0x30, 0xD1, 0x58) : QColor(0x34, 0xC7, 0x59);
    case ColorRole::orange: return dark ? QColor(0xFF, 0x9F, 0x0A) : QColor(0xFF, 0x95, 0x00);
    case ColorRole::red: return dark ? QColor(0xFF, 0x45, 0x3A) : QColor(0xFF, 0x3B, 0x30);
    case ColorRole::yellow: return dark ? QColor(0xFF, 0xD6, 0x0A) : QColor(0xFF, 0xCC, 0x00);
    case ColorRole::blue: return dark ? QColor(0x0A, 0x84, 0xFF) : QColor(0x00, 0x7A, 0xFF);
  }
  return label;
}

QFont Theme::font(TextStyle style) {
  QFont font = style == TextStyle::monospaced ? QFontDatabase::systemFont(QFontDatabase::FixedFont)
                                              : QFont(QStringLiteral("DejaVu Sans"));
  switch (style) {
    case TextStyle::title3: font.setPixelSize(17); font.setWeight(QFont::DemiBold); break;
    case TextStyle::headline: font.setPixelSize(13); font.setWeight(QFont::DemiBold); break;
    case TextStyle::body: font.setPixelSize(13); break;
    case TextStyle::callout: font.setPixelSize(12); break;
    case TextStyle::subheadline: font.setPixelSize(11); break;
    case TextStyle::caption: font.setPixelSize(10); break;
    case TextStyle::caption2: font.setPixelSize(9); break;
    case TextStyle::monospaced: font.setPixelSize(12); break;
  }
  return font;
}

QColor Theme::withAlpha(QColor color, double opacity) {
  color.setAlphaF(static_cast<float>(color.alphaF() * opacity));
  return color;
}

QString Theme::css(const QColor& color) {
  return QStringLiteral("rgba(%1,%2,%3,%4)")
      .arg(color.red())
      .arg(color.green())
      .arg(color.blue())
      .arg(color.alphaF(), 0, 'f', 3);
}

}  // namespace varno
