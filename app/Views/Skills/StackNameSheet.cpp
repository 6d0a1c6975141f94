/*
 * Builds a fixed-width form for a stack's name and description around model_, which holds the
 * values and decides whether saving is enabled. Edits go from the fields into the model at once; a
 * name edit then updates the Save button through refresh(), and a description edit resizes its
 * field through fitDescription(). Cancel, Save and Return in the name field all end in a call on
 * the model. The model is built before the widgets, because they take their first texts from it.
 */
#include "Views/Skills/StackNameSheet.hpp"

#include <QAbstractTextDocumentLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "Views/Components/ButtonStyles.hpp"
#include "Views/Components/QtText.hpp"
#include "Views/Components/Theme.hpp"
#include "Views/Shell/OverlayHost.hpp"

namespace varno {

StackNameSheet::StackNameSheet(StackNameSheetModel::Request request,
                               StackNameSheetModel::Submit submit, std::function<void()> dismiss,
                               QWidget* parent)
    : QFrame(parent), model_(std::move(request), std::move(submit), std::move(dismiss)) {
  setObjectName(QStringLiteral("stackNameSheet"));
  setFixedWidth(StackNameSheetModel::width);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(20, 20, 20, 20);
  column->setSpacing(14);
  auto* title = new QLabel(qText(model_.title()), this);
  title->setObjectName(QStringLiteral("stackNameTitle"));
  title->setTextFormat(Qt::PlainText);
  title->setFont(Theme::font(TextStyle::headline));
  column->addWidget(title);

  name_ = new QLineEdit(qText(model_.name()), this);
  name_->setObjectName(QStringLiteral("stackNameField"));
  name_->setPlaceholderText(qText(StackNameSheetModel::namePlaceholder));
  // Lets eventFilter() see Return before the line edit handles it.
  name_->installEventFilter(this);
  column->addWidget(name_);

  description_ = new QPlainTextEdit(this);
  description_->setObjectName(QStringLiteral("stackDescriptionField"));
  description_->setPlainText(qText(model_.description()));
  description_->setPlaceholderText(qText(StackNameSheetModel::descriptionPlaceholder));
  // Tab moves on to the next control instead of putting a tab character in the text.
  description_->setTabChangesFocus(true);
  description_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  column->addWidget(description_);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* cancel = new QPushButton(qText(StackNameSheetModel::cancelTitle), this);
  cancel->setObjectName(QStringLiteral("cancelButton"));
  applyButtonLook(cancel, ButtonLook::bordered);
  OverlayHost::markCancel(cancel);
  buttons->addWidget(cancel);
  save_ = new QPushButton(qText(StackNameSheetModel::saveTitle), this);
  save_->setObjectName(QStringLiteral("saveButton"));
  save_->setDefault(true);
  applyButtonLook(save_, ButtonLook::prominent);
  buttons->addWidget(save_);
  column->addLayout(buttons);

  // textEdited reports typing but not setText, so a name set on the field from code would not
  // reach the model.
  connect(name_, &QLineEdit::textEdited, this, [this](const QString& text) {
    model_.setName(text.toStdString());
    refresh();
  });
  // Connected after the starting text was set, so that text is not written back into the model.
  connect(description_, &QPlainTextEdit::textChanged, this, [this] {
    model_.setDescription(description_->toPlainText().toStdString());
    fitDescription();
  });
  connect(cancel, &QPushButton::clicked, this, [this] { model_.cancel(); });
  connect(save_, &QPushButton::clicked, this, [this] {
    // Asks the model at the moment of the click. Return in the name field skips this check.
    if (model_.saveEnabled()) model_.submit();
  });
  // The text wraps once the field has its width: it grows again then.
  connect(description_->document()->documentLayout(),
          &QAbstractTextDocumentLayout::documentSizeChanged, this, [this] { fitDescription(); });
  // The starting texts were set before the signals were connected, so the first height and the
  // first button state are worked out here.
  fitDescription();
  refresh();
}

void StackNameSheet::refresh() { save_->setEnabled(model_.saveEnabled()); }

void StackNameSheet::fitDescription() {
  // From one line to three, then it scrolls. A plain text document counts its height in lines.
  QTextDocument* document = description_->document();
  // An empty description still gets one line; two lines give 2 and five lines give 3.
  const int lines = std::clamp(int(std::ceil(document->size().height())), 1, 3);
  // The field measures lines as its text lays them out, which may be taller than the font's
  // spacing; and it shows a scroll bar unless the lines fit in its height less one pixel below
  // the top margin.
  qreal line = description_->fontMetrics().lineSpacing();
  // The first block may not be laid out yet and then has no lines; the font's spacing stands in
  // until the document's size changes.
  if (const QTextLayout* layout = document->firstBlock().layout();
      layout && layout->lineCount() > 0) {
    line = std::max(line, layout->lineAt(0).height());
  }
  const qreal margins = document->documentMargin() * 2;
  // With two lines of 17, a document margin of 4 and a frame of 1, this is 34 + 8 = 42, plus 1 for
  // the scroll bar rule, plus 2 for the frame: 45.
  description_->setFixedHeight(int(std::ceil(lines * line + margins)) + 1 +
                               description_->frameWidth() * 2);
}

bool StackNameSheet::eventFilter(QObject* watched, QEvent* event) {
  if (watched == name_ && event->type() == QEvent::KeyPress) {
    const auto key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      // Return submits even while "Save" is off; the sheet goes with it.
      model_.submit();
      // Ends the event here, so the line edit does not handle the key too, and touches no member
      // after the submit.
      return true;
    }
  }
  return QFrame::eventFilter(watched, event);
}

// Replaces QFrame's own painting. The half-pixel inset keeps the 1-px border sharp and inside the
// widget.
void StackNameSheet::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(Theme::color(ColorRole::separator), 1));
  painter.setBrush(Theme::color(ColorRole::windowBackground));
  painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
}

}  // namespace varno
