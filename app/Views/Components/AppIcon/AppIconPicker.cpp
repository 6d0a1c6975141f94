/*
 * Draws a row of checkable tiles, one per icon choice, and keeps one of them checked. A click on a
 * tile goes through setSelection(), which updates the stored choice and the checked states, and
 * then reaches the callback if one is set. Tiles and choices are matched by index, so both arrays
 * must keep the same order and length. A tile paints itself from its checked state alone, in
 * layers: shadow, face, stroke, label.
 */
#include "Views/Components/AppIcon/AppIconPicker.hpp"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

#include "Views/Components/AppIcon/AppIconArtwork.hpp"
#include "Views/Components/ImageEffects.hpp"
#include "Views/Components/QtText.hpp"
#include "Views/Components/Theme.hpp"

namespace varno {
namespace {

// Blank pixels around the thumbnail in which its shadow can show; sizeHint() and paintEvent() must
// both count it.
constexpr int shadowRoom = 4;

QFont labelFont(bool selected) {
  QFont font = Theme::font(TextStyle::caption);
  font.setWeight(selected ? QFont::DemiBold : QFont::Normal);
  return font;
}

// A face: the artwork scaled to fit, or its flat colour.
void paintFace(QPainter& painter, const QRectF& rect, bool dark) {
  if (const auto artwork = AppIconArtwork::image(dark)) {
    // Keeping the proportions can leave the image smaller than the rectangle, so it is centred: a
    // 2:1 artwork in a square of 48 becomes 48 by 24 and starts 12 below the top.
    const QImage scaled =
        artwork->scaled(rect.size().toSize(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    painter.drawImage(rect.center() - QPointF(scaled.width() / 2.0, scaled.height() / 2.0), scaled);
  } else {
    painter.fillRect(rect, AppIconArtwork::fallbackFace(dark));
  }
}

// (minX, minY) → (maxX, minY) → (minX, maxY), and its complement across the diagonal.
QPainterPath upperLeftTriangle(const QRectF& r) {
  // Both triangles share the diagonal from top right to bottom left, so together they cover the
  // rectangle.
  QPainterPath path;
  path.moveTo(r.topLeft());
  path.lineTo(r.topRight());
  path.lineTo(r.bottomLeft());
  path.closeSubpath();
  return path;
}

QPainterPath lowerRightTriangle(const QRectF& r) {
  QPainterPath path;
  path.moveTo(r.topRight());
  path.lineTo(r.bottomRight());
  path.lineTo(r.bottomLeft());
  path.closeSubpath();
  return path;
}

class Tile final : public QAbstractButton {
 public:
  Tile(AppIconChoice choice, int thumb, QWidget* parent)
      : QAbstractButton(parent), choice_(choice), thumb_(thumb) {
    setObjectName(QStringLiteral("appIconTile.") + qText(rawValue(choice)));
    setText(qText(label(choice)));
    setToolTip(qText(label(choice)) + QStringLiteral(" app icon"));
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
  }

  // Measured in the heavier font of a selected label, so that selecting a tile does not change its
  // size or move its neighbours. A thumb of 48 with a 14 high font gives a height of 4 + 48 + 4 +
  // 6 + 14 = 76.
  QSize sizeHint() const override {
    const QFontMetrics metrics(labelFont(true));
    const int width = std::max(thumb_ + 2 * shadowRoom, metrics.horizontalAdvance(text()) + 4);
    return {width, shadowRoom + thumb_ + shadowRoom + 6 + metrics.height()};
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool selected = isChecked();
    // Centred across, because a long label can make the tile wider than the thumbnail.
    const QRectF thumb((width() - thumb_) / 2.0, shadowRoom, thumb_, thumb_);
    const double radius = AppIconArtwork::cornerRadius(thumb_);
    QPainterPath rounded;
    rounded.addRoundedRect(thumb, radius, radius);

    // The shadow under the tile: black at 18 %, blurred by 3, one down.
    QImage shape(size(), QImage::Format_ARGB32_Premultiplied);
    // A new image holds undefined pixels, so it is cleared before the shape is drawn; its painter
    // is ended before the image is read for the shadow.
    shape.fill(Qt::transparent);
    QPainter shapePainter(&shape);
    shapePainter.setRenderHint(QPainter::Antialiasing);
    shapePainter.fillPath(rounded, Qt::black);
    shapePainter.end();
    painter.drawImage(QPointF(0, 1), shadowOf(shape, QColor(0, 0, 0, qRound(255 * 0.18)), 3, 0));

    painter.save();
    painter.setClipPath(rounded);
    switch (choice_) {
      case AppIconChoice::light:
        paintFace(painter, thumb, false);
        break;
      case AppIconChoice::dark:
        paintFace(painter, thumb, true);
        break;
      case AppIconChoice::automatic:
        // The inner save and restore bring back the rounded clip alone. Without them the second
        // triangle would be intersected with the first, and the dark half would have almost
        // nothing to draw on.
        painter.save();
        painter.setClipPath(upperLeftTriangle(thumb), Qt::IntersectClip);
        paintFace(painter, thumb, false);
        painter.restore();
        painter.setClipPath(lowerRightTriangle(thumb), Qt::IntersectClip);
        paintFace(painter, thumb, true);
        break;
    }
    // Drops the clip, which would otherwise hide the label below the thumbnail.
    painter.restore();

    // The stroke lies inside the tile.
    const double line = selected ? 2.5 : 1.0;
    const QColor stroke = selected ? Theme::color(ColorRole::accent)
                                   : Theme::withAlpha(Theme::color(ColorRole::secondaryText), 0.25);
    QPainterPath inner;
    // A pen is centred on its path, so the path moves in by half the line: 1.25 for a selected
    // tile, 0.5 for others. The radius shrinks by the same amount to keep the corners parallel to
    // the face.
    const double inset = line / 2;
    inner.addRoundedRect(thumb.adjusted(inset, inset, -inset, -inset), radius - inset,
                         radius - inset);
    painter.setPen(QPen(stroke, line));
    painter.drawPath(inner);

    painter.setFont(labelFont(selected));
    painter.setPen(Theme::color(selected ? ColorRole::primaryText : ColorRole::secondaryText));
    // The same sums as in sizeHint(): with a thumb of 48 the label starts at 52 + 4 + 6 = 62,
    // which leaves 14 of a height of 76.
    const QRectF labelRect(0, thumb.bottom() + shadowRoom + 6, width(),
                           height() - thumb.bottom() - shadowRoom - 6);
    painter.drawText(labelRect, Qt::AlignHCenter | Qt::AlignTop, text());
  }

 private:
  AppIconChoice choice_;
  int thumb_;
};

}  // namespace

AppIconPicker::AppIconPicker(AppIconChoice selection, int thumb, QWidget* parent)
    : QWidget(parent), selection_(selection) {
  setObjectName(QStringLiteral("appIconPicker"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(16);
  for (std::size_t index = 0; index < allAppIconChoices.size(); ++index) {
    const AppIconChoice choice = allAppIconChoices[index];
    auto* tile = new Tile(choice, thumb, this);
    tiles_[index] = tile;
    // The button has already toggled itself when the click arrives, so a click on the selected
    // tile would leave it unchecked; setSelection() checks it again. The callback runs after that
    // and also for a choice that was selected before.
    connect(tile, &QAbstractButton::clicked, this, [this, choice] {
      setSelection(choice);
      if (onSelectionChanged) onSelectionChanged(choice);
    });
    row->addWidget(tile, 0, Qt::AlignVCenter);
  }
  setSelection(selection);
}

// Changing the checked state from code does not emit clicked, so this cannot call back into the
// handler above.
void AppIconPicker::setSelection(AppIconChoice choice) {
  selection_ = choice;
  for (std::size_t index = 0; index < tiles_.size(); ++index) {
    tiles_[index]->setChecked(allAppIconChoices[index] == choice);
  }
}

// Null when the choice is not in the list.
QAbstractButton* AppIconPicker::tile(AppIconChoice choice) const {
  for (std::size_t index = 0; index < tiles_.size(); ++index) {
    if (allAppIconChoices[index] == choice) return tiles_[index];
  }
  return nullptr;
}

}  // namespace varno
