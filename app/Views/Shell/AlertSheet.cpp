#include "Views/Shell/AlertSheet.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>

#include "Views/Components/Theme.hpp"
#include "Views/Shell/OverlayHost.hpp"

namespace varno {
namespace {

// The message, scrolling when the window is too short for all of it (notices joined in one
// alert): it asks for the height its lines need at the width it gets, and takes less when the
// overlay has no more room.
class AlertMessageArea final : public QScrollArea {
 public:
  AlertMessageArea(QLabel* message, QWidget* parent) : QScrollArea(parent), message_(message) {
    setObjectName(QStringLiteral("alertMessageArea"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(true);
    setWidget(message);
    viewport()->setAutoFillBackground(false);
    message->setAutoFillBackground(false);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
  }

  QSize sizeHint() const override {
    const int width = message_->sizeHint().width();
    return {width, heightForWidth(width)};
  }
  QSize minimumSizeHint() const override {
    // A few lines, then it scrolls; a shorter message keeps its own height.
    const QSize whole = sizeHint();
    return {message_->minimumSizeHint().width(),
            std::min(whole.height(), 3 * message_->fontMetrics().lineSpacing())};
  }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override {
    // The room of the scroll bar is kept whether it shows or not: the lines laid out beside it
    // fit without it too, so a message given this height never scrolls.
    return message_->heightForWidth(std::max(width - verticalScrollBar()->sizeHint().width(), 1));
  }

 private:
  QLabel* message_;
};

}  // namespace

AlertSheet::AlertSheet(const QString& title, const QString& message, std::vector<Button> buttons,
                       QWidget* parent)
    : QFrame(parent) {
  setObjectName(QStringLiteral("alertSheet"));
  // Keyed on a property, not the object name, which callers replace to tell their sheets apart.
  setProperty("alertSheet", true);
  setStyleSheet(QStringLiteral("QFrame[alertSheet=\"true\"] { background: %1; border: 1px solid "
                               "%2; border-radius: 12px; }")
                    .arg(Theme::css(Theme::color(ColorRole::controlBackground)),
                         Theme::css(Theme::color(ColorRole::separator))));
  setMinimumWidth(360);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(20, 18, 20, 16);
  layout->setSpacing(8);
  auto* titleLabel = new QLabel(title, this);
  titleLabel->setObjectName(QStringLiteral("alertTitle"));
  titleLabel->setFont(Theme::font(TextStyle::headline));
  titleLabel->setWordWrap(true);
  // Names and commands are shown as written, never read as markup.
  titleLabel->setTextFormat(Qt::PlainText);
  layout->addWidget(titleLabel);
  if (!message.isEmpty()) {
    auto* messageLabel = new QLabel(message, this);
    messageLabel->setObjectName(QStringLiteral("alertMessage"));
    messageLabel->setFont(Theme::font(TextStyle::callout));
    messageLabel->setWordWrap(true);
    messageLabel->setTextFormat(Qt::PlainText);
    message_ = messageLabel;
    messageArea_ = new AlertMessageArea(messageLabel, this);
    layout->addWidget(messageArea_);
  }
  auto* row = new QHBoxLayout();
  row->addStretch();
  for (auto it = buttons.rbegin(); it != buttons.rend(); ++it) {
    auto* button = new QPushButton(it->title, this);
    button->setObjectName(it->objectName);
    if (it == std::prev(buttons.rend())) button->setDefault(true);
    if (it->cancel || buttons.size() == 1) OverlayHost::markCancel(button);
    connect(button, &QPushButton::clicked, this, [action = it->action] {
      if (action) action();
    });
    row->addWidget(button);
  }
  layout->addSpacing(6);
  layout->addLayout(row);
}

void AlertSheet::setMessage(const QString& message) {
  if (!message_) return;
  message_->setText(message);
  messageArea_->updateGeometry();
}

}  // namespace varno
