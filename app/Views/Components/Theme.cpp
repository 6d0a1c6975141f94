/*
 * Keeps the chosen appearance and accent in two file-level variables and works out colours and
 * fonts from them at each call. Theme::apply() sets both, then builds a palette and gives it, with
 * the Fusion style and the body font, to the application. Theme::color() reads the same two
 * variables, so what widgets paint for themselves changes along with the palette.
 * accentFillColor() and onAccentColor() turn the accent into a matching pair of fill and text. The
 * variables have no lock, so keep their use on one thread.
 */
#include "Views/Components/Theme.hpp"

#include <QApplication>
#include <QFontDatabase>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>
#include <algorithm>

#include "Views/Components/Contrast.hpp"

namespace varno {
namespace {

Theme::Appearance currentAppearance = Theme::Appearance::system;
AccentChoice currentAccent = AccentChoice::indigo;

// fromRgb() ignores the top byte, so 0x00FF8000 comes out as an opaque 255, 128, 0.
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
  // Placeholders read as tertiary labels: 4.5:1 on the field, not the grey of a disabled text.
  palette.setColor(QPalette::PlaceholderText,
                   dark ? QColor(0xA8, 0xA8, 0xAE) : QColor(0x6A, 0x6A, 0x70));
  palette.setColor(QPalette::Mid, dark ? QColor(0x48, 0x48, 0x4A) : QColor(0xC7, 0xC7, 0xCC));
  palette.setColor(QPalette::Dark, dark ? QColor(0x10, 0x10, 0x12) : QColor(0xA0, 0xA0, 0xA5));
  palette.setColor(QPalette::Light, dark ? QColor(0x4A, 0x4A, 0x4E) : QColor(0xFF, 0xFF, 0xFF));
  palette.setColor(QPalette::BrightText, QColor(0xFF, 0x3B, 0x30));
  const QColor disabled = dark ? QColor(0x63, 0x63, 0x66) : QColor(0xAE, 0xAE, 0xB2);
  // setColor() without a group writes every group at once, so these disabled overrides have to
  // come after the plain calls or they would be overwritten.
  for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
    palette.setColor(QPalette::Disabled, role, disabled);
  }
  return palette;
}

// A fixed colour wins if the accent has one, then the label colour for monotone, and else the
// style's highlight. Theme::color() returns the label without coming back here, so the two
// functions calling each other don't loop.
QColor accentColor() {
  if (const auto fixed = fixedColor(currentAccent)) return rgb(*fixed);
  if (currentAccent == AccentChoice::monotone) return Theme::color(ColorRole::primaryText);
  // The desktop's own accent: the standard palette's highlight.
  return QApplication::style() ? QApplication::style()->standardPalette().color(QPalette::Highlight)
                               : QColor(0x30, 0x8C, 0xC6);
}

const QColor kInkOnPale(0x1D, 0x1D, 0x1F);

// Text on the accent: white, unless the accent is so pale that near-black reads better.
QColor onAccentColor(const QColor& accent) {
  return Contrast::ratio(Qt::white, accent) >= Contrast::ratio(kInkOnPale, accent)
             ? QColor(Qt::white)
             : kInkOnPale;
}

// The accent behind text: as chosen when its text reads at 4.5:1, else darkened (for white text)
// or lightened (for dark text) in small steps until it does.
QColor accentFillColor(const QColor& accent) {
  // The text colour is settled once, from the accent as chosen, and fixes the direction of the
  // steps. Each step moves the fill away from the text, so onAccentColor() picks the same text for
  // the finished fill.
  const QColor text = onAccentColor(accent);
  const bool darken = text == QColor(Qt::white);
  QColor fill = accent.toHsl();
  // The contrast is tested before each step, so an accent that already passes keeps its colour. At
  // most 40 steps of 0.02 are taken, such as 0.60, 0.58, 0.56, which limits the shift in lightness
  // to 0.8.
  for (int step = 0; step < 40 && Contrast::ratio(text, fill) < Contrast::minimum + 0.05; ++step) {
    // A grey reports its hue as -1; raising that to 0 changes nothing, as its saturation is 0.
    fill.setHslF(std::max(0.0f, fill.hslHueF()), fill.hslSaturationF(),
                 std::clamp(fill.lightnessF() + (darken ? -0.02f : 0.02f), 0.0f, 1.0f));
  }
  return fill.toRgb();
}

}  // namespace

Theme::Appearance Theme::appearanceFor(std::string_view stored) {
  if (stored == "light") return Appearance::light;
  if (stored == "dark") return Appearance::dark;
  return Appearance::system;
}

// The order matters. The two variables are set first because isDark() and the colour helpers read
// them, and the style comes before accentColor(), which may ask the current style for its
// highlight. It needs a living QApplication.
void Theme::apply(Appearance appearance, AccentChoice accent) {
  currentAppearance = appearance;
  currentAccent = accent;
  // The name is checked first so that a mere change of appearance or accent doesn't replace the
  // style.
  if (QApplication::style()->name().compare("fusion", Qt::CaseInsensitive) != 0) {
    QApplication::setStyle(QStyleFactory::create("Fusion"));
  }
  QPalette palette = paletteFor(isDark());
  const QColor accentTint = accentColor();
  // Selected text sits on the accent: the fill its text reads on.
  palette.setColor(QPalette::Highlight, accentFillColor(accentTint));
  palette.setColor(QPalette::HighlightedText, onAccentColor(accentFillColor(accentTint)));
  palette.setColor(QPalette::Link, Theme::readable(accentTint, palette.color(QPalette::Base)));
  QApplication::setPalette(palette);
  QApplication::setFont(font(TextStyle::body));
}

Theme::Appearance Theme::appearance() { return currentAppearance; }
AccentChoice Theme::accentChoice() { return currentAccent; }
bool Theme::isDark() { return currentAppearance == Appearance::dark; }

// Computed afresh on each call, so a new appearance or accent shows at the next paint. The text
// roles below primary and the separator are the label colour at a lower opacity; a caller that
// needs an opaque colour must blend it over its surface.
QColor Theme::color(ColorRole role) {
  const bool dark = isDark();
  const QColor label = dark ? QColor(0xF2, 0xF2, 0xF7) : QColor(0x1D, 0x1D, 0x1F);
  switch (role) {
    case ColorRole::accent: return accentColor();
    case ColorRole::accentFill: return accentFillColor(accentColor());
    case ColorRole::onAccent: return onAccentColor(accentFillColor(accentColor()));
    case ColorRole::primaryText: return label;
    // Secondary and tertiary labels keep their order of emphasis and still read at 4.5:1 on every
    // surface (the sidebar in light, controls in dark are the hardest).
    case ColorRole::secondaryText: return withAlpha(label, dark ? 0.70 : 0.74);
    case ColorRole::tertiaryText: return withAlpha(label, dark ? 0.60 : 0.64);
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

// Multiplies the alpha instead of replacing it: a colour at 0.8 with opacity 0.5 ends at 0.4. An
// opaque colour simply gets the given opacity.
QColor Theme::withAlpha(QColor color, double opacity) {
  color.setAlphaF(static_cast<float>(color.alphaF() * opacity));
  return color;
}

QColor Theme::readable(const QColor& color, const QColor& background, double minimum) {
  if (Contrast::ratio(color, background) >= minimum) return color;
  const bool darken = Contrast::luminance(background) > 0.18;
  // The colour is blended with its background first, because the steps work on the lightness that
  // is really seen. The 50 steps of 0.02 span the whole lightness range, so the search can go as
  // far as black or white; the last colour tried is returned even if it still misses the minimum.
  QColor text = Contrast::over(color, background).toHsl();
  for (int step = 0; step < 50 && Contrast::ratio(text, background) < minimum; ++step) {
    text.setHslF(std::max(0.0f, text.hslHueF()), text.hslSaturationF(),
                 std::clamp(text.lightnessF() + (darken ? -0.02f : 0.02f), 0.0f, 1.0f));
  }
  return text.toRgb();
}

std::vector<QColor> Theme::textSurfaces() {
  // Rebuilt from the current appearance instead of read from the application, so the answer
  // doesn't depend on the palette in use.
  const QPalette palette = paletteFor(isDark());
  const QColor window = color(ColorRole::windowBackground);
  return {window,
          color(ColorRole::sidebarBackground),
          color(ColorRole::controlBackground),
          palette.color(QPalette::Window),
          palette.color(QPalette::Base),
          Contrast::over(color(ColorRole::material), window)};
}

QString Theme::css(const QColor& color) {
  // Alpha is written as a fraction with three decimals: tertiary text in light gives
  // rgba(29,29,31,0.640).
  return QStringLiteral("rgba(%1,%2,%3,%4)")
      .arg(color.red())
      .arg(color.green())
      .arg(color.blue())
      .arg(color.alphaF(), 0, 'f', 3);
}

}  // namespace varno
