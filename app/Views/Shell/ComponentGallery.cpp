#include "Views/Shell/ComponentGallery.hpp"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "Views/Components/BrandMark.hpp"
#include "Views/Components/GlassPanel.hpp"
#include "Views/Components/InspectorEmptyState.hpp"
#include "Views/Components/InteractiveGlassButton.hpp"
#include "Views/Components/Symbols.hpp"
#include "Views/Components/TagChip.hpp"
#include "Views/Components/Theme.hpp"

namespace varno {
namespace {

QLabel* heading(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text.toUpper(), parent);
  QFont font = Theme::font(TextStyle::caption);
  font.setWeight(QFont::DemiBold);
  font.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
  label->setFont(font);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, Theme::color(ColorRole::secondaryText));
  label->setPalette(palette);
  return label;
}

// A colourful backdrop so the glass shows what it blurs.
class Backdrop final : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    QLinearGradient gradient(rect().topLeft(), rect().bottomRight());
    gradient.setColorAt(0, Theme::color(ColorRole::accent));
    gradient.setColorAt(0.5, Theme::color(ColorRole::orange));
    gradient.setColorAt(1, Theme::color(ColorRole::green));
    painter.fillRect(rect(), gradient);
    painter.setPen(Qt::white);
    QFont font = Theme::font(TextStyle::title3);
    font.setPixelSize(28);
    painter.setFont(font);
    painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("Varno"));
  }
};

}  // namespace

ComponentGallery::ComponentGallery(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("componentGallery"));
  setAutoFillBackground(true);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, Theme::color(ColorRole::windowBackground));
  setPalette(palette);
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(28, 24, 28, 24);
  grid->setHorizontalSpacing(32);
  grid->setVerticalSpacing(10);

  // Glass over a backdrop, plain and interactive, and the island's buttons.
  grid->addWidget(heading(QStringLiteral("Glass"), this), 0, 0);
  auto* stage = new QWidget(this);
  stage->setFixedSize(420, 180);
  auto* backdrop = new Backdrop(stage);
  backdrop->setGeometry(stage->rect());
  auto* panel = new GlassPanel(stage, 18, false);
  panel->setBackdrop(backdrop);
  panel->setGeometry(30, 30, 170, 120);
  auto* interactive = new GlassPanel(stage, 18, true);
  interactive->setBackdrop(backdrop);
  interactive->setCapsule(true);
  interactive->setGeometry(220, 60, 170, 44);
  auto* button = new InteractiveGlassButton(QStringLiteral("Refresh"), stage);
  button->setIcon(Symbols::icon("arrow.clockwise", ColorRole::primaryText));
  button->resize(button->sizeHint());
  button->move(232, 120);
  grid->addWidget(stage, 1, 0);

  grid->addWidget(heading(QStringLiteral("Brand mark"), this), 2, 0);
  auto* marks = new QHBoxLayout();
  for (const int size : {64, 32, 16}) marks->addWidget(new BrandMark(size, this));
  marks->addStretch();
  grid->addLayout(marks, 3, 0);

  grid->addWidget(heading(QStringLiteral("Tag chips"), this), 4, 0);
  auto* chips = new QHBoxLayout();
  chips->setSpacing(8);
  chips->addWidget(new TagChip(QStringLiteral("MINI"), std::nullopt, std::nullopt, TagChip::Size::mini, this));
  chips->addWidget(new TagChip(QStringLiteral("Small"), Theme::color(ColorRole::green), std::nullopt,
                               TagChip::Size::small, this));
  chips->addWidget(new TagChip(QStringLiteral("Regular"), Theme::color(ColorRole::orange),
                               std::string("star.fill"), TagChip::Size::regular, this));
  chips->addWidget(new TagChip(QStringLiteral("Disabled"), Theme::color(ColorRole::red),
                               std::nullopt, TagChip::Size::regular, this));
  chips->addStretch();
  grid->addLayout(chips, 5, 0);
  grid->setRowStretch(6, 1);

  grid->addWidget(heading(QStringLiteral("Empty states"), this), 0, 1);
  auto* states = new QHBoxLayout();
  for (int variant = 0; variant < 2; ++variant) {
    auto* card = new GlassPanel(this, 14, false);
    card->setMinimumSize(260, 300);
    auto* cardLayout = new QVBoxLayout(card);
    if (variant == 0) {
      cardLayout->addWidget(new InspectorEmptyState(
          "server.rack", QStringLiteral("No Server Selected"),
          QStringLiteral("Select a server to see its tools."), QStringLiteral("Add Server"), [] {},
          card));
    } else {
      cardLayout->addWidget(
          new InspectorEmptyState("doc.text", QStringLiteral("No Rule Selected"), std::nullopt,
                                  std::nullopt, {}, card));
    }
    states->addWidget(card);
  }
  grid->addLayout(states, 1, 1, 6, 1);
}

}  // namespace varno
