#include "Views/Sync/PortabilitySheetKit.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTextLayout>
#include <QVBoxLayout>
#include <QVariant>
#include <algorithm>
#include <cmath>
#include <vector>

#include "Sync/PlainSecretValues.hpp"
#include "Views/Components/ButtonStyles.hpp"
#include "Views/Components/ElidedLabel.hpp"
#include "Views/Components/Hairline.hpp"
#include "Views/Components/QtText.hpp"
#include "Views/Components/Symbols.hpp"
#include "Views/Shell/OverlayHost.hpp"

namespace varno {

QColor portabilityColor(PortabilityTint tint) {
  switch (tint) {
    case PortabilityTint::accent:
      return Theme::color(ColorRole::accent);
    case PortabilityTint::primary:
      return Theme::color(ColorRole::primaryText);
    case PortabilityTint::secondary:
      return Theme::color(ColorRole::secondaryText);
    case PortabilityTint::tertiary:
      return Theme::color(ColorRole::tertiaryText);
    case PortabilityTint::green:
      return Theme::readable(Theme::color(ColorRole::green),
                             Theme::color(ColorRole::windowBackground));
    case PortabilityTint::orange:
      return Theme::readable(Theme::color(ColorRole::orange),
                             Theme::color(ColorRole::windowBackground));
    case PortabilityTint::red:
      return Theme::readable(Theme::color(ColorRole::red),
                             Theme::color(ColorRole::windowBackground));
  }
  return Theme::color(ColorRole::secondaryText);
}

QLabel* portabilityNote(std::string_view text, QWidget* parent) {
  const QStringList parts = qText(text).split(QStringLiteral("**"));
  QString html;
  for (qsizetype index = 0; index < parts.size(); ++index) {
    const QString escaped = parts[index].toHtmlEscaped();
    html += index % 2 == 1 ? QStringLiteral("<b>") + escaped + QStringLiteral("</b>") : escaped;
  }
  auto* label =
      sheetLabel(html, TextStyle::caption, Theme::color(ColorRole::secondaryText), parent, true);
  label->setTextFormat(Qt::RichText);
  return label;
}

QWidget* plainSecretsRow(const std::string& text, QWidget* parent) {
  auto* row = new QWidget(parent);
  row->setObjectName(QStringLiteral("plainSecretsNotice"));
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(6);
  line->addWidget(
      sheetSymbol(kPlainSecretsSymbol, portabilityColor(PortabilityTint::orange), 12, row), 0,
      Qt::AlignTop);
  auto* words = new WrappingText(TextStyle::caption, Theme::color(ColorRole::secondaryText), row);
  words->setObjectName(QStringLiteral("plainSecretsText"));
  words->setText(qText(text));
  line->addWidget(words, 1);
  return row;
}

QPushButton* portabilityButton(std::string_view title, bool prominent, QWidget* parent) {
  auto* button = new QPushButton(qText(title), parent);
  applyButtonLook(button, prominent ? ButtonLook::prominent : ButtonLook::bordered);
  button->setAutoDefault(false);
  return button;
}

namespace {

// Lays the text out at the width: each line's start, length and offset from the top.
struct WrappedLine {
  int start;
  int length;
  qreal y;
  qreal width;
};

std::vector<WrappedLine> wrapText(const QString& text, const QFont& font, int width,
                                  qreal* height) {
  std::vector<WrappedLine> lines;
  QTextLayout layout(text, font);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  qreal y = 0;
  for (;;) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(std::max(width, 1));
    line.setPosition(QPointF(0, y));
    lines.push_back({line.textStart(), line.textLength(), y, line.naturalTextWidth()});
    y += line.height();
  }
  layout.endLayout();
  if (height) *height = y;
  return lines;
}

}  // namespace

WrappingText::WrappingText(TextStyle style, const QColor& color, QWidget* parent,
                           Qt::Alignment alignment)
    : QWidget(parent), color_(color), alignment_(alignment) {
  setFont(Theme::font(style));
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

void WrappingText::setText(const QString& text) {
  if (text_ == text) return;
  text_ = text;
  setAccessibleName(text);
  updateGeometry();
  update();
}

void WrappingText::setColor(const QColor& color) {
  color_ = color;
  update();
}

int WrappingText::heightForWidth(int width) const {
  if (text_.isEmpty()) return 0;
  qreal height = 0;
  wrapText(text_, font(), width, &height);
  return int(std::ceil(height));
}

QSize WrappingText::sizeHint() const {
  const int natural = fontMetrics().horizontalAdvance(text_) + 1;
  const int width = std::min(natural, 360);
  return {width, heightForWidth(width)};
}

QSize WrappingText::minimumSizeHint() const {
  return {std::min(fontMetrics().horizontalAdvance(text_) + 1, 40),
          text_.isEmpty() ? 0 : fontMetrics().height()};
}

void WrappingText::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setPen(color_);
  painter.setFont(font());
  const auto lines = wrapText(text_, font(), width(), nullptr);
  const QFontMetricsF metrics(font());
  for (const auto& line : lines) {
    qreal x = 0;
    if (alignment_ & Qt::AlignHCenter) x = (width() - line.width) / 2;
    if (alignment_ & Qt::AlignRight) x = width() - line.width;
    painter.drawText(QPointF(x, line.y + metrics.ascent()),
                     text_.mid(line.start, line.length).trimmed());
  }
}

PortabilitySheet::PortabilitySheet(int width, int height, std::string_view symbol,
                                   std::string_view title, const QString& subtitle, QWidget* parent)
    : QFrame(parent), size_(width, height) {
  setFixedSize(size_);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  subtitle_ = new ElidedLabel(subtitle, Qt::ElideMiddle, this);
  subtitle_->setObjectName(QStringLiteral("sheetSubtitle"));
  subtitle_->setFont(Theme::font(TextStyle::caption));
  QPalette palette = subtitle_->palette();
  palette.setColor(QPalette::WindowText, Theme::color(ColorRole::secondaryText));
  subtitle_->setPalette(palette);
  // The line takes the header's whole width, short or long (a long file name shortens in its
  // middle), so the symbol and the title stay where the other settings' sheets have theirs.
  subtitle_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  addSheetHeaderRow(this, symbol, title, QStringLiteral("sheetTitle"), subtitle_,
                    kSettingsSheetHeader);
  column->addWidget(hairline(this));

  scroll_ = sheetScrollArea(QStringLiteral("sheetBody"), this);
  // The controls inside take the focus, not the scrolling area around them.
  scroll_->setFocusPolicy(Qt::NoFocus);
  QPalette scrollPalette = scroll_->palette();
  scrollPalette.setColor(QPalette::Window, Theme::color(ColorRole::windowBackground));
  scroll_->setPalette(scrollPalette);
  auto* page = new QWidget();
  page->setAutoFillBackground(false);
  body_ = new QVBoxLayout(page);
  body_->setContentsMargins(16, 14, 16, 14);
  body_->setSpacing(18);
  scroll_->setWidget(page);
  column->addWidget(scroll_, 1);
  column->addWidget(hairline(this));

  auto* footer = new QWidget(this);
  footer_ = new QHBoxLayout(footer);
  footer_->setContentsMargins(16, 12, 16, 12);
  footer_->setSpacing(8);
  column->addWidget(footer);
}

void PortabilitySheet::paintEvent(QPaintEvent*) { paintSheetFrame(this); }

namespace {

// The window's size before the first sheet grew it, and how many shown sheets keep it grown. A
// sheet stacked over a grown one (Restore over Backup) finds the window grown already: the size
// to go back to is still the one from before the first.
constexpr char kOwnSizeProperty[] = "varnoOwnSize";
constexpr char kGrowingSheetsProperty[] = "varnoGrowingSheets";

// Gives the window its own size back as soon as no host shows a sheet that grew it: a host is
// hidden whenever its content goes (closed, replaced by the next sheet, or dismissed as the
// window closes), before the old content is deleted.
class WindowSizeRestorer final : public QObject {
 public:
  WindowSizeRestorer(OverlayHost& host, QWidget* window) : QObject(&host), window_(window) {
    host.installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Sent when the host itself is hidden, not when the window around it is.
    if (event->type() == QEvent::HideToParent) {
      watched->removeEventFilter(this);
      if (window_) {
        const int growing = window_->property(kGrowingSheetsProperty).toInt() - 1;
        if (growing > 0) {
          window_->setProperty(kGrowingSheetsProperty, growing);
        } else {
          const QSize own = window_->property(kOwnSizeProperty).toSize();
          window_->setProperty(kGrowingSheetsProperty, QVariant());
          window_->setProperty(kOwnSizeProperty, QVariant());
          if (own.isValid()) window_->resize(own);
        }
      }
      deleteLater();
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  QPointer<QWidget> window_;
};

}  // namespace

void growWindowForSheet(OverlayHost& host) {
  QWidget* sheet = host.content();
  QWidget* window = host.window();
  if (!sheet || !window) return;
  const QSize now = window->size();
  const QSize needed = sheet->sizeHint().expandedTo(sheet->minimumSizeHint()) + QSize(40, 40);
  // A sheet that would not fit the window's own size keeps it grown while it shows, even when
  // the sheet beneath has grown it enough already.
  const int growing = window->property(kGrowingSheetsProperty).toInt();
  const QSize own = growing > 0 ? window->property(kOwnSizeProperty).toSize() : now;
  if (own.width() >= needed.width() && own.height() >= needed.height()) return;
  if (growing == 0) window->setProperty(kOwnSizeProperty, own);
  window->setProperty(kGrowingSheetsProperty, growing + 1);
  window->resize(now.expandedTo(needed));
  new WindowSizeRestorer(host, window);
}

}  // namespace varno
