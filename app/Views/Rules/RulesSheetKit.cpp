#include "Views/Rules/RulesSheetKit.hpp"

#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "Views/Components/ButtonStyles.hpp"
#include "Views/Components/InspectorTextStyles.hpp"
#include "Views/Components/QtText.hpp"
#include "Views/Components/Symbols.hpp"

namespace varno {

RulesFill::RulesFill(QColor fill, double radius, QWidget* parent)
    : QWidget(parent), fill_(fill), radius_(radius) {}

void RulesFill::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(fill_);
  const double radius = radius_ < 0 ? height() / 2.0 : radius_;
  painter.drawRoundedRect(QRectF(rect()), radius, radius);
}

void RulesSheetFrame::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(Theme::color(ColorRole::separator), 1));
  painter.setBrush(Theme::color(ColorRole::windowBackground));
  painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
}

QLabel* rulesSheetLabel(const QString& text, TextStyle style, const QColor& color,
                        QWidget* parent, bool wraps, QFont::Weight weight) {
  auto* label = new QLabel(text, parent);
  QFont font = Theme::font(style);
  if (weight != QFont::Normal) font.setWeight(weight);
  label->setFont(font);
  setTextColor(label, color);
  label->setWordWrap(wraps);
  label->setTextFormat(Qt::PlainText);
  return label;
}

QLabel* rulesSheetSymbol(std::string_view symbol, const QColor& color, int size, QWidget* parent,
                         int frameWidth) {
  auto* label = new QLabel(parent);
  label->setPixmap(Symbols::icon(symbol, color).pixmap(size, size));
  label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  if (frameWidth > 0) label->setFixedWidth(frameWidth);
  return label;
}

QLabel* addRulesSheetHeader(QFrame* sheet, std::string_view symbol, std::string_view title,
                            const QString& titleName, const QString& captionName) {
  auto* header = new QWidget(sheet);
  auto* row = new QHBoxLayout(header);
  row->setContentsMargins(12, 12, 12, 12);
  row->setSpacing(8);
  row->addWidget(rulesSheetSymbol(symbol, Theme::color(ColorRole::accent), 20, header), 0,
                 Qt::AlignVCenter);
  auto* titles = new QVBoxLayout();
  titles->setSpacing(1);
  auto* titleLabel = rulesSheetLabel(qText(title), TextStyle::headline,
                                     Theme::color(ColorRole::primaryText), header);
  titleLabel->setObjectName(titleName);
  titles->addWidget(titleLabel);
  auto* caption =
      rulesSheetLabel({}, TextStyle::caption, Theme::color(ColorRole::secondaryText), header, true);
  caption->setObjectName(captionName);
  titles->addWidget(caption);
  row->addLayout(titles, 1);
  sheet->layout()->addWidget(header);
  return caption;
}

QPushButton* rulesSheetButton(std::string_view title, const QString& name, bool prominent,
                              QWidget* parent) {
  auto* button = new QPushButton(qText(title).replace(QLatin1Char('&'), QStringLiteral("&&")),
                                 parent);
  button->setObjectName(name);
  applyButtonLook(button, prominent ? ButtonLook::prominent : ButtonLook::bordered);
  return button;
}

}  // namespace varno
