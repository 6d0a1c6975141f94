/*
 * Builds a row of gauge, figure and word once, after which only text and visibility change. The
 * help text is held as the widget's tooltip, and both the accessible description and the keyboard
 * path read it back from there.
 */
#include "Views/Shell/Island/SavingsReadoutView.hpp"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QToolTip>

#include "Views/Components/QtText.hpp"
#include "Views/Components/Symbols.hpp"
#include "Views/Components/Theme.hpp"

namespace varno {

SavingsReadoutView::SavingsReadoutView(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("savingsReadout"));
  setFocusPolicy(Qt::TabFocus);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(5);
  gauge_ = new QLabel(this);
  gauge_->setPixmap(Symbols::icon(SavingsReadout::symbol, ColorRole::accent).pixmap(14, 14));
  row->addWidget(gauge_);
  figure_ = new QLabel(this);
  figure_->setObjectName(QStringLiteral("savingsFigure"));
  QFont figureFont = Theme::font(TextStyle::caption);
  figureFont.setWeight(QFont::DemiBold);
  figure_->setFont(figureFont);
  row->addWidget(figure_);
  saved_ = new QLabel(qText(SavingsReadout::savedLabel), this);
  saved_->setFont(Theme::font(TextStyle::caption));
  QPalette palette = saved_->palette();
  palette.setColor(QPalette::WindowText, Theme::color(ColorRole::secondaryText));
  saved_->setPalette(palette);
  row->addWidget(saved_);
}

// The label's own hidden flag is the only record of compactness, and compact() reads it back even
// before the window shows.
void SavingsReadoutView::setCompact(bool compact) { saved_->setVisible(!compact); }

void SavingsReadoutView::setReadout(const SavingsReadout& readout) {
  figure_->setText(qText(readout.figureText));
  setToolTip(qText(readout.helpText));
  // Takes the label's text whether or not it is visible, so "~12k" still reads "~12k saved" when
  // compact.
  setAccessibleName(figure_->text() + QLatin1Char(' ') + saved_->text());
  setAccessibleDescription(toolTip());
}

void SavingsReadoutView::showFigures() {
  QToolTip::showText(mapToGlobal(QPoint(0, height())), toolTip(), this);
}

void SavingsReadoutView::keyPressEvent(QKeyEvent* event) {
  // Enter on the number pad carries KeypadModifier, so it is masked out; Ctrl+Return still falls
  // through to the base class.
  const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
  if (plain && (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return ||
                event->key() == Qt::Key_Enter)) {
    showFigures();
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

}  // namespace varno
