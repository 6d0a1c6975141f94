/*
 * Shows one text in two views, a clickable preview and a plain text editor, of which one is
 * visible at a time. text_ and expanded_ are the state, and refresh() pushes both into the
 * widgets. The host changes them through setText and setExpanded; the user does so by typing, by
 * clicking the preview or with the header's button. Typing updates text_ and tells the host but
 * leaves the preview alone, which catches up at the next refresh, such as the one on collapsing.
 */
#include "Views/Components/InspectorMarkdownEditor.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include "ViewModels/Components/MarkdownEditorTexts.hpp"
#include "Views/Components/InspectorBoxes.hpp"
#include "Views/Components/InspectorTextStyles.hpp"
#include "Views/Components/QtText.hpp"
#include "Views/Components/Symbols.hpp"
#include "Views/Components/Theme.hpp"

namespace varno {
namespace {

// The monospaced family at the callout size. The callout font has to be sized in pixels, since
// pixelSize() returns -1 for one sized in points.
QFont bodyFont() {
  QFont font = Theme::font(TextStyle::monospaced);
  font.setPixelSize(Theme::font(TextStyle::callout).pixelSize());
  return font;
}

// The preview and the editor share a box: quaternary at 40 % with corners of 8 and a 1-px
// separator line inside the edge.
class BodyBox final : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // Half a pixel of inset keeps the 1-px line within the widget, and 7.5 is the outer radius of
    // 8 less that inset.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 7.5, 7.5);
    painter.fillPath(path, Theme::withAlpha(Theme::color(ColorRole::quaternaryText), 0.4));
    painter.setPen(QPen(Theme::color(ColorRole::separator), 1));
    painter.drawPath(path);
  }
};

// The "Edit" badge on the material, in a capsule.
class Badge final : public QWidget {
 public:
  explicit Badge(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("markdownEditBadge"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(7, 3, 7, 3);
    QFont font = Theme::font(TextStyle::caption2);
    font.setWeight(QFont::Medium);
    layout->addWidget(makeSymbolLabel(std::string(markdownEditBadgeSymbol),
                                      qText(markdownEditBadge), font,
                                      Theme::color(ColorRole::secondaryText), this));
    // Lets clicks on the badge fall through to the preview below it, whose event filter does the
    // expanding.
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // Half the height as the radius gives round ends at whatever height the font leads to: 20 tall
    // means 10.
    path.addRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    painter.fillPath(path, Theme::color(ColorRole::material));
  }
};

}  // namespace

InspectorMarkdownEditor::InspectorMarkdownEditor(const QString& title, int collapsedHeight,
                                                 QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("inspectorMarkdownEditor"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(8);

  auto* header = new QHBoxLayout();
  auto* heading = new QLabel(title, this);
  heading->setObjectName(QStringLiteral("markdownTitle"));
  applyInspectorSectionHeader(heading);
  header->addWidget(heading);
  header->addStretch();
  toggle_ = new QToolButton(this);
  toggle_->setObjectName(QStringLiteral("markdownToggle"));
  toggle_->setAutoRaise(true);
  toggle_->setCursor(Qt::PointingHandCursor);
  connect(toggle_, &QToolButton::clicked, this, [this] { setExpanded(!expanded_); });
  header->addWidget(toggle_);
  layout->addLayout(header);

  preview_ = new BodyBox(this);
  preview_->setObjectName(QStringLiteral("markdownPreview"));
  preview_->setCursor(Qt::PointingHandCursor);
  auto* previewLayout = new QVBoxLayout(preview_);
  previewLayout->setContentsMargins(8, 8, 8, 8);
  previewText_ = new QLabel(preview_);
  previewText_->setObjectName(QStringLiteral("markdownPreviewText"));
  previewText_->setTextFormat(Qt::PlainText);
  previewText_->setWordWrap(true);
  previewText_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
  previewText_->setFont(bodyFont());
  // A longer text shows only the lines that fit: the box neither grows nor scrolls.
  previewText_->setMaximumHeight(collapsedHeight);
  // Not "Maximum": that would cap the wrapped text at its height for a guessed width, cutting
  // off the lines a narrow inspector wraps onto.
  previewText_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  // The label would otherwise be the target of the mouse events; this way they go to the box that
  // the filter watches.
  previewText_->setAttribute(Qt::WA_TransparentForMouseEvents);
  previewLayout->addWidget(previewText_);
  // The badge is in no layout, so that it can lie over the text; eventFilter places it. It has to
  // exist before the filter is installed, because the filter uses it on a resize.
  badge_ = new Badge(preview_);
  preview_->installEventFilter(this);
  layout->addWidget(preview_);

  editor_ = new QPlainTextEdit(this);
  editor_->setObjectName(QStringLiteral("markdownTextEditor"));
  editor_->setFont(bodyFont());
  editor_->setFrameShape(QFrame::NoFrame);
  // The editor and its viewport paint no background of their own, so the box's rounded fill shows
  // through.
  editor_->viewport()->setAutoFillBackground(false);
  editor_->setAutoFillBackground(false);
  auto* editorBox = new BodyBox(this);
  editorBox->setObjectName(QStringLiteral("markdownEditorBox"));
  auto* editorLayout = new QVBoxLayout(editorBox);
  editorLayout->setContentsMargins(6, 6, 6, 6);
  editorLayout->addWidget(editor_);
  // The stretch gives spare height to the editor's box and not to the header or preview.
  layout->addWidget(editorBox, 1);
  connect(editor_, &QPlainTextEdit::textChanged, this, [this] {
    // setPlainText in refresh() also raises this signal. The text then already equals text_, so
    // the host isn't told of a change that it made itself.
    if (editor_->toPlainText() == text_) return;
    text_ = editor_->toPlainText();
    if (onTextChanged) onTextChanged(text_);
  });
  refresh();
}

// A host that passes back the text it was just told about stops at the comparison, so the editor
// isn't touched during typing.
void InspectorMarkdownEditor::setText(const QString& text) {
  if (text == text_) return;
  text_ = text;
  refresh();
}

// Every way of expanding or collapsing ends here. The widgets are brought up to date before the
// host is told, so its callback sees the new state, and a call with the current value tells it
// nothing.
void InspectorMarkdownEditor::setExpanded(bool expanded) {
  if (expanded == expanded_) return;
  expanded_ = expanded;
  refresh();
  if (onExpandedChanged) onExpandedChanged(expanded_);
}

bool InspectorMarkdownEditor::eventFilter(QObject* watched, QEvent* event) {
  if (watched == preview_) {
    // Swallowed so that the press doesn't travel on to the parent widgets; the release is what
    // expands.
    if (event->type() == QEvent::MouseButtonPress) return true;
    if (event->type() == QEvent::MouseButtonRelease) {
      setExpanded(true);
      return true;
    }
    if (event->type() == QEvent::Resize) {
      // With no layout to do it, the badge is sized and placed by hand, 8 px from the right and
      // bottom edges. In a 300 × 100 preview a 50 × 20 badge goes to 242, 72.
      badge_->adjustSize();
      badge_->move(preview_->width() - badge_->width() - 8,
                   preview_->height() - badge_->height() - 8);
      badge_->raise();
    }
  }
  return QWidget::eventFilter(watched, event);
}

void InspectorMarkdownEditor::refresh() {
  toggle_->setIcon(Symbols::icon(markdownToggleSymbol(expanded_), ColorRole::secondaryText));
  toggle_->setToolTip(qText(markdownToggleTooltip(expanded_)));
  const auto preview = markdownPreview(text_.toStdString());
  previewText_->setText(QString::fromStdString(preview.text));
  setTextColor(previewText_, Theme::color(preview.placeholder ? ColorRole::secondaryText
                                                              : ColorRole::primaryText));
  // setPlainText would reset the cursor and the undo history, so it runs only when the texts
  // differ.
  if (editor_->toPlainText() != text_) editor_->setPlainText(text_);
  preview_->setVisible(!expanded_);
  // Hides the box around the editor, not just the editor, or an empty frame would stay behind.
  editor_->parentWidget()->setVisible(expanded_);
  // Expanded, the editor takes every bit of height its container offers.
  setSizePolicy(QSizePolicy::Preferred, expanded_ ? QSizePolicy::Expanding : QSizePolicy::Preferred);
  updateGeometry();
}

}  // namespace varno
