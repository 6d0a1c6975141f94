/*
 * Shows a form for calling one of a server's tools, with the inspector's model holding its state.
 * Choices, edits and Run go into the model; its observer calls refresh(), which writes the state
 * back into the widgets. Because the two directions meet, the argument editor compares texts
 * before writing either way. The sheet shares ownership of the model and removes its observer when
 * destroyed.
 */
#include "Views/Servers/TestCallSheet.hpp"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "Views/Components/ButtonStyles.hpp"
#include "Views/Components/ElidedLabel.hpp"
#include "Views/Components/FocusPlace.hpp"
#include "Views/Components/InspectorTextStyles.hpp"
#include "Views/Components/QtText.hpp"
#include "Views/Components/Symbols.hpp"
#include "Views/Components/Theme.hpp"
#include "Views/Servers/ServersTintColor.hpp"
#include "Views/Shell/OverlayHost.hpp"
#include "Views/Shell/ToolbarView.hpp"

namespace varno {
namespace {

// The output on the quaternary fill at 40 %, rounded by 8.
class TestCallOutput final : public QPlainTextEdit {
 public:
  using QPlainTextEdit::QPlainTextEdit;

 protected:
  // Fills the background on the viewport, then lets the base class draw the text over it. The
  // inner block ends this painter first, since a widget can have just one active painter at a
  // time. The fill shows through because the constructor makes the palette's base colour
  // transparent.
  void paintEvent(QPaintEvent* event) override {
    {
      QPainter painter(viewport());
      painter.setRenderHint(QPainter::Antialiasing);
      painter.setPen(Qt::NoPen);
      painter.setBrush(Theme::withAlpha(Theme::color(ColorRole::quaternaryText), 0.4));
      painter.drawRoundedRect(QRectF(viewport()->rect()), 8, 8);
    }
    QPlainTextEdit::paintEvent(event);
  }
};

QFont testCallMonospaced() { return serversMonospaced(TextStyle::caption); }

}  // namespace

TestCallSheet::TestCallSheet(std::shared_ptr<ServerInspectorModel> model,
                             std::function<void()> dismiss, QWidget* parent)
    : QFrame(parent), model_(std::move(model)) {
  setObjectName(QStringLiteral("testCallSheet"));
  setFixedSize(sheetWidth, sheetHeight);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(20, 20, 20, 20);
  column->setSpacing(14);

  auto* top = new QHBoxLayout();
  title_ = new ElidedLabel(QString(), Qt::ElideMiddle, this);
  title_->setObjectName(QStringLiteral("testCallTitle"));
  title_->setFont(Theme::font(TextStyle::headline));
  // With an ignored width hint a long title does not claim room from the Done button; it takes
  // what is left and is elided in the middle.
  title_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  top->addWidget(title_, 1);
  auto* done = new QPushButton(qText(ServerInspectorModel::doneTitle), this);
  done->setObjectName(QStringLiteral("testCallDone"));
  applyButtonLook(done, ButtonLook::bordered);
  OverlayHost::markCancel(done);
  connect(done, &QPushButton::clicked, this, [dismiss = std::move(dismiss)] { dismiss(); });
  top->addWidget(done);
  column->addLayout(top);

  tools_ = new QComboBox(this);
  tools_->setObjectName(QStringLiteral("testCallTool"));
  tools_->setAccessibleName(QStringLiteral("Tool"));
  // activated is sent for a user's choice and not for setCurrentIndex(), so refresh() does not
  // write back through here. The item's data is read because the placeholder's text is not a tool
  // name.
  connect(tools_, &QComboBox::activated, this, [this](int index) {
    model_->setSelectedToolName(tools_->itemData(index).toString().toStdString());
  });
  column->addWidget(tools_);

  args_ = new QPlainTextEdit(this);
  args_->setObjectName(QStringLiteral("testCallArgs"));
  args_->setAccessibleName(qText(ServerInspectorModel::argsLabel));
  args_->setPlaceholderText(qText(ServerInspectorModel::argsLabel));
  args_->setFont(testCallMonospaced());
  args_->setTabChangesFocus(true);
  // Keeps the editor between three and eight lines high, plus 12 pixels. A line spacing of 14
  // gives 54 to 124 pixels.
  const int line = QFontMetrics(args_->font()).lineSpacing();
  args_->setMinimumHeight(line * 3 + 12);
  args_->setMaximumHeight(line * 8 + 12);
  // Also fires when refresh() sets the text; the comparison then finds both equal and stops the
  // round trip.
  connect(args_, &QPlainTextEdit::textChanged, this, [this] {
    const auto text = args_->toPlainText().toStdString();
    if (text != model_->argsJSON()) model_->setArgsJSON(text);
  });
  column->addWidget(args_);

  auto* runRow = new QHBoxLayout();
  runRow->setSpacing(8);
  run_ = new QPushButton(this);
  run_->setObjectName(QStringLiteral("testCallRun"));
  run_->setIcon(Symbols::icon(ServerInspectorModel::runSymbol, ColorRole::onAccent));
  applyButtonLook(run_, ButtonLook::prominent);
  connect(run_, &QPushButton::clicked, this, [this] { model_->runCall(); });
  runRow->addWidget(run_);
  spinner_ = new BusySpinner(this);
  spinner_->setFixedSize(12, 12);
  runRow->addWidget(spinner_);
  runRow->addStretch(1);
  column->addLayout(runRow);

  output_ = new TestCallOutput(this);
  output_->setObjectName(QStringLiteral("testCallOutput"));
  output_->setReadOnly(true);
  output_->setFrameShape(QFrame::NoFrame);
  output_->setFont(testCallMonospaced());
  output_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  output_->document()->setDocumentMargin(8);
  output_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  QPalette palette = output_->palette();
  palette.setColor(QPalette::Base, Qt::transparent);
  output_->setPalette(palette);
  column->addWidget(output_, 1);
  // Takes the stretch while the output is hidden, so the controls above stay at the top. refresh()
  // shows one of the two at a time.
  filler_ = new QWidget(this);
  column->addWidget(filler_, 1);

  token_ = model_->addObserver([this] { refresh(); });
  refresh();
}

// Other owners can keep the model alive after the sheet, and the observer captures the sheet.
TestCallSheet::~TestCallSheet() { model_->removeObserver(token_); }

void TestCallSheet::refresh() {
  title_->setText(QString::fromStdString(model_->sheetTitle()));
  const auto tools = model_->tools();
  // Clearing and refilling moves the current index; blocking the signals hides these passing
  // states from listeners.
  tools_->blockSignals(true);
  tools_->clear();
  tools_->addItem(qText(ServerInspectorModel::toolPlaceholder), QString());
  for (const auto& tool : tools) {
    const auto name = QString::fromStdString(tool.name);
    tools_->addItem(name, name);
  }
  // findData() gives -1 for a name not in the list, which falls back to the placeholder at index
  // 0. With tools a and b, b is at index 2.
  const int chosen = tools_->findData(QString::fromStdString(model_->selectedToolName()));
  tools_->setCurrentIndex(chosen < 0 ? 0 : chosen);
  tools_->blockSignals(false);
  tools_->setEnabled(!tools.empty());
  args_->setEnabled(!tools.empty());
  // Written just when it differs, because setPlainText() resets the cursor and the undo history,
  // which would disturb typing.
  if (args_->toPlainText().toStdString() != model_->argsJSON()) {
    args_->setPlainText(QString::fromStdString(model_->argsJSON()));
  }
  run_->setText(qText(model_->runTitle()));
  setEnabledKeepingFocus(run_, model_->runEnabled());
  spinner_->setVisible(model_->isRunning());
  const bool hasOutput = model_->callOutput().has_value();
  output_->setVisible(hasOutput);
  filler_->setVisible(!hasOutput);
  if (hasOutput) output_->setPlainText(QString::fromStdString(model_->shownOutput()));
}

void TestCallSheet::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(Theme::color(ColorRole::separator), 1));
  painter.setBrush(Theme::color(ColorRole::windowBackground));
  // A one-pixel pen is centred on its path, so the half-pixel inset keeps the whole border inside
  // the widget.
  painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
}

}  // namespace varno
