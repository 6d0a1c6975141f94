/*
 * Builds the two headers an inspector can open with, one led by a plain symbol and one by a server
 * icon. Both put their leading picture in a row and let titleBlock() arrange the title, an
 * optional widget beside it and an optional subtitle. They differ in how a long title is cut: in
 * the middle for the symbol header, at the right for the icon header.
 */
#include "Views/Components/InspectorHeaders.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "Views/Components/ElidedLabel.hpp"
#include "Views/Components/Icons/ServerIconView.hpp"
#include "Views/Components/InspectorTextStyles.hpp"
#include "Views/Components/Symbols.hpp"
#include "Views/Components/Theme.hpp"

namespace varno {
namespace {

QFont titleFont() {
  QFont font = Theme::font(TextStyle::title3);
  font.setWeight(QFont::DemiBold);
  return font;
}

// The title row (title and the widget beside it, 8 apart) over the subtitle, 2 apart.
QVBoxLayout* titleBlock(ElidedLabel* title, QWidget* beside, const std::optional<QString>& subtitle,
                        QWidget* parent) {
  // Made without a parent: once the caller adds the block to its own row, Qt gives these layouts,
  // and the widget beside the title, to the header.
  auto* block = new QVBoxLayout();
  block->setSpacing(2);
  auto* row = new QHBoxLayout();
  row->setSpacing(8);
  title->setObjectName(QStringLiteral("headerTitle"));
  title->setFont(titleFont());
  row->addWidget(title);
  if (beside) row->addWidget(beside, 0, Qt::AlignVCenter);
  // The stretch takes the width left over, so the widget beside stays next to a short title
  // instead of moving to the far edge.
  row->addStretch();
  block->addLayout(row);
  if (subtitle) {
    auto* label = new ElidedLabel(*subtitle, Qt::ElideRight, parent);
    label->setObjectName(QStringLiteral("headerSubtitle"));
    label->setFont(Theme::font(TextStyle::caption));
    setTextColor(label, Theme::color(ColorRole::secondaryText));
    block->addWidget(label);
  }
  return block;
}

}  // namespace

InspectorTitleHeader::InspectorTitleHeader(const QString& title, std::optional<std::string> symbol,
                                           std::optional<QString> subtitle, QWidget* trailing,
                                           QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("inspectorTitleHeader"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  if (symbol) {
    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("headerSymbol"));
    // The symbol is as tall as a line of the title's text style, so it follows that font's size.
    const int side = QFontMetrics(Theme::font(TextStyle::title3)).height();
    icon->setPixmap(Symbols::icon(*symbol, ColorRole::accent).pixmap(side, side));
    icon->setFixedSize(side, side);
    row->addWidget(icon, 0, Qt::AlignVCenter);
  }
  // Cutting in the middle keeps both the start and the end of a long title readable.
  title_ = new ElidedLabel(title, Qt::ElideMiddle, this);
  // Stretch 1 gives the text block the width that the fixed-size symbol leaves.
  row->addLayout(titleBlock(title_, trailing, subtitle, this), 1);
}

InspectorIconHeader::InspectorIconHeader(ImageCache* cache, std::optional<std::string> iconURL,
                                         const std::string& fallbackSymbol, const QString& title,
                                         std::optional<QString> subtitle, int iconSize,
                                         QWidget* tag, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("inspectorIconHeader"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(10);
  // Creating the view loads nothing yet; its first show event does. A null cache is allowed and
  // leaves the fallback symbol at full strength.
  icon_ = new ServerIconView(cache, std::move(iconURL), fallbackSymbol, iconSize, this);
  // Replaces the name "serverIcon" that the view's constructor has set, so a lookup by that name
  // does not find this icon.
  icon_->setObjectName(QStringLiteral("headerIcon"));
  row->addWidget(icon_, 0, Qt::AlignVCenter);
  title_ = new ElidedLabel(title, Qt::ElideRight, this);
  row->addLayout(titleBlock(title_, tag, subtitle, this), 1);
}

}  // namespace varno
