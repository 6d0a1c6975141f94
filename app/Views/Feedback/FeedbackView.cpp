/*
 * Draws the feedback sheet and ties its controls to a form model. User edits go from a control's
 * signal to a model setter; the model's notifications come back through one observer that calls
 * `refresh`, which sets texts, check marks, visibility and enabled states from the model. The
 * widgets are therefore built first and the observer is added last. A form and a confirmation
 * share one scrolling body, and the model's phase decides which of them shows. Closing goes
 * through the dismiss callback given at construction.
 */
#include "Views/Feedback/FeedbackView.hpp"

#include <QCheckBox>
#include <QCoreApplication>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "Views/Components/ButtonStyles.hpp"
#include "Views/Components/ElidedLabel.hpp"
#include "Views/Components/FilePicker.hpp"
#include "Views/Components/Motion.hpp"
#include "Views/Components/QtText.hpp"
#include "Views/Components/SegmentedControl.hpp"
#include "Views/Components/Symbols.hpp"
#include "Views/Components/Theme.hpp"
#include "Views/Shell/OverlayHost.hpp"
#include "Views/Shell/ToolbarView.hpp"

namespace varno {

// The picked image, filling a 56-point square with rounded corners, framed like the editor.
class FeedbackThumbnail final : public QWidget {
 public:
  explicit FeedbackThumbnail(QWidget* parent) : QWidget(parent) {
    const int side = FeedbackFormModel::thumbnailSize;
    setFixedSize(side, side);
  }
  void setImage(QImage image) {
    image_ = std::move(image);
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Half a pixel in on each side centres the one-pixel pen on whole pixels at a scale of 1, so
    // the frame is sharp and stays inside the widget.
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath clip;
    clip.addRoundedRect(frame, 6, 6);
    if (!image_.isNull()) {
      // The clip lasts only until `restore`. The frame drawn later runs along the same path, so a
      // clip still in force would cut off the outer half of its line.
      painter.save();
      painter.setClipPath(clip);
      // Expanding keeps the proportions and covers the square, with the surplus cut evenly from
      // both sides. With a side of 56, a 200 by 100 image becomes 112 by 56, and its target starts
      // at x = (56 - 112) / 2 = -28 and y = 0.
      const QSize filled = image_.size().scaled(size(), Qt::KeepAspectRatioByExpanding);
      const QRect target((width() - filled.width()) / 2, (height() - filled.height()) / 2,
                         filled.width(), filled.height());
      painter.drawImage(target, image_);
      painter.restore();
    }
    painter.setPen(QPen(Theme::withAlpha(Theme::color(ColorRole::secondaryText), 0.3), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(clip);
  }

 private:
  QImage image_;
};

namespace {

// Plain text is forced because QLabel otherwise guesses the format and could treat text with tags
// as markup. The colour is read from the theme once, at creation.
QLabel* feedbackViewLabel(const QString& text, TextStyle style, ColorRole role, QWidget* parent,
                          bool wraps = false) {
  auto* label = new QLabel(text, parent);
  label->setFont(Theme::font(style));
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, Theme::color(role));
  label->setPalette(palette);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(wraps);
  return label;
}

// A red line with its symbol by the first line of text: the error and the refused image.
QWidget* feedbackViewNotice(std::string_view symbol, std::string_view text, QLabel** label,
                            QWidget* parent) {
  auto* notice = new QWidget(parent);
  auto* row = new QHBoxLayout(notice);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(6);
  row->setAlignment(Qt::AlignTop);
  const QColor red =
      Theme::readable(Theme::color(ColorRole::red), Theme::color(ColorRole::windowBackground));
  auto* icon = new QLabel(notice);
  icon->setPixmap(Symbols::icon(symbol, red).pixmap(14, 14));
  icon->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  icon->setContentsMargins(0, 2, 0, 0);
  row->addWidget(icon, 0, Qt::AlignTop);
  auto* words = new QLabel(qText(text), notice);
  words->setFont(Theme::font(TextStyle::callout));
  QPalette palette = words->palette();
  palette.setColor(QPalette::WindowText, red);
  words->setPalette(palette);
  words->setTextFormat(Qt::PlainText);
  words->setWordWrap(true);
  row->addWidget(words, 1);
  if (label) *label = words;
  return notice;
}

// A title shown as written: "&" is no shortcut mark here.
QString feedbackViewButtonText(std::string_view text) {
  // Qt reads a single "&" in button text as a mnemonic mark and "&&" as a literal one, so "Save &
  // Send" must go in as "Save && Send".
  return qText(text).replace(QLatin1Char('&'), QStringLiteral("&&"));
}

}  // namespace

FeedbackView::FeedbackView(std::unique_ptr<FeedbackFormModel> model, FilePicker& picker,
                           std::function<void()> dismiss, QWidget* parent)
    : QFrame(parent), model_(std::move(model)), picker_(picker), dismiss_(std::move(dismiss)) {
  setObjectName(QStringLiteral("feedbackSheet"));
  setFixedWidth(FeedbackFormModel::width);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);

  // The form scrolls as a whole when the window is too low for it; the buttons stay below.
  scroll_ = new QScrollArea(this);
  scroll_->setObjectName(QStringLiteral("feedbackScroll"));
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  // Its controls take the focus, never the scrolling frame around them.
  scroll_->setFocusPolicy(Qt::NoFocus);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->viewport()->setAutoFillBackground(false);
  // Created without a parent: `setWidget` below hands the body to the scroll area, which then owns
  // it.
  body_ = new QWidget();
  auto* column = new QVBoxLayout(body_);
  column->setContentsMargins(20, 20, 20, 0);
  column->setSpacing(16);
  QLabel* title = feedbackViewLabel(qText(FeedbackFormModel::title), TextStyle::title3,
                                    ColorRole::primaryText, body_);
  QFont titleFont = title->font();
  titleFont.setWeight(QFont::DemiBold);
  title->setFont(titleFont);
  title->setObjectName(QStringLiteral("feedbackTitle"));
  title->setAccessibleDescription(QStringLiteral("header"));
  column->addWidget(title);
  form_ = makeForm(body_);
  column->addWidget(form_);
  confirmation_ = makeConfirmation(body_);
  column->addWidget(confirmation_);
  column->addStretch(1);
  scroll_->setWidget(body_);
  // After setWidget, which turns it on: the sheet's own rounded fill shows through.
  body_->setAutoFillBackground(false);
  outer->addWidget(scroll_, 1);
  buttonRow_ = makeButtonRow();
  outer->addWidget(buttonRow_);

  // Comes after the widgets exist, because `refresh` touches most of them. The direct call then
  // fills in the state the model already has; no phase has been recorded yet, so no fade plays.
  token_ = model_->addObserver([this] { refresh(); });
  refresh();
}

// The callback holds a bare `this`, so it is withdrawn while the model is still alive; members are
// destroyed only after this body has run.
FeedbackView::~FeedbackView() { model_->removeObserver(token_); }

// Builds the editable page from top to bottom. The controls get no values here: `refresh` supplies
// those, along with the privacy note and the error text.
QWidget* FeedbackView::makeForm(QWidget* parent) {
  auto* form = new QWidget(parent);
  form->setObjectName(QStringLiteral("feedbackForm"));
  auto* column = new QVBoxLayout(form);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(16);

  kind_ = new SegmentedControl(
      {{qText(FeedbackFormModel::bugTitle), {}, QStringLiteral("feedbackKind.bug")},
       {qText(FeedbackFormModel::feedbackTitle), {}, QStringLiteral("feedbackKind.feedback")}},
      form);
  kind_->setObjectName(QStringLiteral("feedbackKind"));
  // Index 0 is the bug segment and 1 the feedback segment, the order of the titles above;
  // `refresh` uses the same mapping the other way, so the two must change together.
  kind_->setOnChanged([this](int index) {
    model_->setKind(index == 0 ? FeedbackKind::bug : FeedbackKind::feedback);
  });
  column->addWidget(kind_, 0, Qt::AlignLeft);

  message_ = new QPlainTextEdit(form);
  message_->setObjectName(QStringLiteral("feedbackMessage"));
  message_->setAccessibleName(QStringLiteral("Message"));
  message_->setFont(Theme::font(TextStyle::body));
  message_->setMinimumHeight(120);
  // Tab leaves the editor, as in every other field of a sheet.
  message_->setTabChangesFocus(true);
  message_->setStyleSheet(
      QStringLiteral("QPlainTextEdit { border: 1px solid %1; border-radius: 6px; padding: 4px; }")
          .arg(Theme::css(Theme::withAlpha(Theme::color(ColorRole::secondaryText), 0.3))));
  connect(message_, &QPlainTextEdit::textChanged, this,
          [this] { model_->setMessage(message_->toPlainText().toStdString()); });
  column->addWidget(message_);

  diagnostics_ = new QCheckBox(feedbackViewButtonText(FeedbackFormModel::diagnosticsTitle), form);
  diagnostics_->setObjectName(QStringLiteral("feedbackDiagnostics"));
  connect(diagnostics_, &QCheckBox::toggled, this,
          [this](bool on) { model_->setIncludeDiagnostics(on); });
  column->addWidget(diagnostics_);

  column->addWidget(makeAttachmentSection(form));

  crash_ = new QCheckBox(feedbackViewButtonText(FeedbackFormModel::crashTitle), form);
  crash_->setObjectName(QStringLiteral("feedbackCrashReport"));
  connect(crash_, &QCheckBox::toggled, this, [this](bool on) { model_->setAttachCrash(on); });
  column->addWidget(crash_);

  contact_ = new QLineEdit(form);
  contact_->setObjectName(QStringLiteral("feedbackContact"));
  contact_->setPlaceholderText(qText(FeedbackFormModel::contactPlaceholder));
  contact_->setAccessibleName(qText(FeedbackFormModel::contactPlaceholder));
  connect(contact_, &QLineEdit::textChanged, this,
          [this](const QString& text) { model_->setContact(text.toStdString()); });
  column->addWidget(contact_);

  // The inner label is kept because the wording varies: `refresh` sets the text on `errorText_`
  // and shows or hides the whole line through `errorLine_`.
  errorLine_ = feedbackViewNotice(FeedbackFormModel::errorSymbol, "", &errorText_, form);
  errorLine_->setObjectName(QStringLiteral("feedbackError"));
  errorText_->setObjectName(QStringLiteral("feedbackErrorText"));
  column->addWidget(errorLine_);

  privacyNote_ =
      feedbackViewLabel({}, TextStyle::caption, ColorRole::secondaryText, form, /*wraps=*/true);
  privacyNote_->setObjectName(QStringLiteral("feedbackPrivacyNote"));
  column->addWidget(privacyNote_);
  return form;
}

// Builds two rows that take turns: the thumbnail with its name and remove button, or the attach
// button with the screening spinner. `refresh` shows exactly one of them, and the blocked notice
// below is switched independently.
QWidget* FeedbackView::makeAttachmentSection(QWidget* parent) {
  auto* section = new QWidget(parent);
  section->setObjectName(QStringLiteral("feedbackAttachment"));
  auto* column = new QVBoxLayout(section);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);

  imageRow_ = new QWidget(section);
  imageRow_->setObjectName(QStringLiteral("feedbackImageRow"));
  auto* imageLine = new QHBoxLayout(imageRow_);
  imageLine->setContentsMargins(0, 0, 0, 0);
  imageLine->setSpacing(10);
  thumbnail_ = new FeedbackThumbnail(imageRow_);
  thumbnail_->setObjectName(QStringLiteral("feedbackThumbnail"));
  imageLine->addWidget(thumbnail_);
  // Cutting the middle keeps the start of the file name and its extension readable when the row is
  // too narrow.
  imageName_ = new ElidedLabel({}, Qt::ElideMiddle, imageRow_);
  imageName_->setObjectName(QStringLiteral("feedbackImageName"));
  imageName_->setFont(Theme::font(TextStyle::callout));
  QPalette namePalette = imageName_->palette();
  namePalette.setColor(QPalette::WindowText, Theme::color(ColorRole::secondaryText));
  imageName_->setPalette(namePalette);
  imageLine->addWidget(imageName_, 1);
  removeImage_ = new QToolButton(imageRow_);
  removeImage_->setObjectName(QStringLiteral("feedbackRemoveImage"));
  removeImage_->setAutoRaise(true);
  removeImage_->setIcon(
      Symbols::icon(FeedbackFormModel::removeImageSymbol, ColorRole::secondaryText));
  removeImage_->setIconSize(QSize(16, 16));
  removeImage_->setToolTip(qText(FeedbackFormModel::removeImageHelp));
  removeImage_->setAccessibleName(qText(FeedbackFormModel::removeImageHelp));
  removeImage_->setCursor(Qt::PointingHandCursor);
  connect(removeImage_, &QToolButton::clicked, this, [this] { model_->removeImage(); });
  imageLine->addWidget(removeImage_);
  column->addWidget(imageRow_);

  attachRow_ = new QWidget(section);
  attachRow_->setObjectName(QStringLiteral("feedbackAttachRow"));
  auto* attachLine = new QHBoxLayout(attachRow_);
  attachLine->setContentsMargins(0, 0, 0, 0);
  attachLine->setSpacing(8);
  attach_ = new QPushButton(feedbackViewButtonText(FeedbackFormModel::attachTitle), attachRow_);
  attach_->setObjectName(QStringLiteral("feedbackAttachImage"));
  attach_->setIcon(Symbols::icon(FeedbackFormModel::attachSymbol, ColorRole::primaryText));
  attach_->setAutoDefault(false);
  applyButtonLook(attach_, ButtonLook::bordered);
  connect(attach_, &QPushButton::clicked, this, [this] { chooseImage(); });
  attachLine->addWidget(attach_);
  screening_ = new BusySpinner(attachRow_);
  screening_->setObjectName(QStringLiteral("feedbackScreening"));
  attachLine->addWidget(screening_);
  attachLine->addStretch(1);
  column->addWidget(attachRow_);

  blocked_ = feedbackViewNotice(FeedbackFormModel::blockedSymbol, FeedbackFormModel::blockedText,
                                nullptr, section);
  blocked_->setObjectName(QStringLiteral("feedbackBlocked"));
  column->addWidget(blocked_);
  return section;
}

// Builds the page shown after a successful send. The ticket and the attachment remark depend on
// the result, so `refresh` decides whether they show; the rest is fixed.
QWidget* FeedbackView::makeConfirmation(QWidget* parent) {
  auto* confirmation = new QWidget(parent);
  confirmation->setObjectName(QStringLiteral("feedbackConfirmation"));
  auto* column = new QVBoxLayout(confirmation);
  column->setContentsMargins(0, 12, 0, 12);
  column->setSpacing(12);
  column->setAlignment(Qt::AlignHCenter);
  auto* symbol = new QLabel(confirmation);
  symbol->setPixmap(
      Symbols::icon(FeedbackFormModel::successSymbol, ColorRole::green).pixmap(40, 40));
  symbol->setAlignment(Qt::AlignCenter);
  column->addWidget(symbol);
  auto* thanks = feedbackViewLabel(qText(FeedbackFormModel::successTitle), TextStyle::headline,
                                   ColorRole::primaryText, confirmation);
  thanks->setObjectName(QStringLiteral("feedbackThanks"));
  thanks->setAlignment(Qt::AlignCenter);
  column->addWidget(thanks);
  ticket_ = feedbackViewLabel({}, TextStyle::callout, ColorRole::secondaryText, confirmation);
  ticket_->setObjectName(QStringLiteral("feedbackTicket"));
  ticket_->setAlignment(Qt::AlignCenter);
  ticket_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  column->addWidget(ticket_);
  attachmentFailures_ =
      feedbackViewLabel(qText(FeedbackFormModel::attachmentFailuresText), TextStyle::caption,
                        ColorRole::secondaryText, confirmation, /*wraps=*/true);
  attachmentFailures_->setObjectName(QStringLiteral("feedbackAttachmentFailures"));
  attachmentFailures_->setAlignment(Qt::AlignCenter);
  column->addWidget(attachmentFailures_);
  column->addSpacing(4);
  done_ = new QPushButton(feedbackViewButtonText(FeedbackFormModel::doneTitle), confirmation);
  done_->setObjectName(QStringLiteral("feedbackDone"));
  done_->setAutoDefault(false);
  done_->setDefault(true);
  applyButtonLook(done_, ButtonLook::prominent);
  connect(done_, &QPushButton::clicked, this, [this] { close(); });
  column->addWidget(done_, 0, Qt::AlignHCenter);
  return confirmation;
}

// Builds the row that serves the form page only: `refresh` hides it on success, when the
// confirmation's own Done button closes the sheet. The submit button gets no title here because it
// varies with the model's state.
QWidget* FeedbackView::makeButtonRow() {
  auto* row = new QWidget(this);
  row->setObjectName(QStringLiteral("feedbackButtons"));
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(20, 16, 20, 20);
  line->setSpacing(0);
  cancel_ = new QPushButton(feedbackViewButtonText(FeedbackFormModel::cancelTitle), row);
  cancel_->setObjectName(QStringLiteral("feedbackCancel"));
  cancel_->setAutoDefault(false);
  applyButtonLook(cancel_, ButtonLook::bordered);
  OverlayHost::markCancel(cancel_);
  connect(cancel_, &QPushButton::clicked, this, [this] { close(); });
  line->addWidget(cancel_);
  line->addStretch(1);
  sending_ = new BusySpinner(row);
  sending_->setObjectName(QStringLiteral("feedbackSending"));
  line->addWidget(sending_);
  line->addSpacing(4);
  submit_ = new QPushButton(row);
  submit_->setObjectName(QStringLiteral("feedbackSubmit"));
  submit_->setAutoDefault(false);
  applyButtonLook(submit_, ButtonLook::prominent);
  connect(submit_, &QPushButton::clicked, this, [this] { model_->submit(); });
  line->addWidget(submit_);
  return row;
}

// Brings the widgets in line with the model, once at construction and again on each notification.
// Changing a control here can fire the signal that leads back to the model, so the values written
// are the model's own, and the two text fields are written only on a real difference.
void FeedbackView::refresh() {
  FeedbackFormModel& model = *model_;
  const auto phase = model.phase();
  const bool success = phase == FeedbackFormModel::Phase::success;
  const bool editable = model.inputsEnabled();

  kind_->setCurrentIndex(model.kind() == FeedbackKind::bug ? 0 : 1);
  kind_->setEnabled(editable);
  // `setPlainText` puts the cursor at the start and clears the undo history, so rewriting equal
  // text would disrupt typing.
  if (message_->toPlainText().toStdString() != model.message()) {
    message_->setPlainText(qText(model.message()));
  }
  message_->setReadOnly(!editable);
  message_->setEnabled(editable);
  diagnostics_->setChecked(model.includeDiagnostics());
  diagnostics_->setEnabled(editable);

  // The thumbnail row only for bytes this toolkit can draw (HEIC cannot be): otherwise the
  // "Attach image" row stays, while the image is still named in the note and sent.
  const auto& image = model.attachedImage();
  // The bytes are remembered as a key: decoding runs only when they change, not at every
  // notification. The outcome is kept too, since an undrawable image has to stay out of the
  // thumbnail row on later passes.
  if (image && image->data != thumbnailBytes_) {
    thumbnailBytes_ = image->data;
    QImage decoded;
    thumbnailDrawable_ = decoded.loadFromData(
        reinterpret_cast<const uchar*>(thumbnailBytes_.data()), int(thumbnailBytes_.size()));
    thumbnail_->setImage(thumbnailDrawable_ ? decoded : QImage());
  } else if (!image) {
    // Forgetting the bytes matters when the same image is picked again: they would otherwise
    // compare equal, and the blanked thumbnail would stay blank.
    thumbnailBytes_.clear();
    thumbnailDrawable_ = false;
    thumbnail_->setImage(QImage());
  }
  const bool showsThumbnail = image && thumbnailDrawable_;
  imageRow_->setVisible(showsThumbnail);
  if (image) {
    imageName_->setText(qText(image->filename));
  }
  removeImage_->setEnabled(editable);
  attachRow_->setVisible(!showsThumbnail);
  attach_->setEnabled(model.canAttachImage());
  screening_->setVisible(model.screening());
  blocked_->setVisible(model.sensitiveBlocked());

  crash_->setVisible(model.showsCrashOption());
  crash_->setChecked(model.attachCrash());
  crash_->setEnabled(editable);
  // The same guard as for the message, since `setText` moves the cursor to the end.
  if (contact_->text().toStdString() != model.contact()) contact_->setText(qText(model.contact()));
  contact_->setEnabled(editable);

  const auto error = model.errorText();
  errorLine_->setVisible(error.has_value());
  errorText_->setText(qText(error.value_or("")));
  privacyNote_->setText(qText(model.privacyNote()));

  sending_->setVisible(phase == FeedbackFormModel::Phase::sending);
  submit_->setText(feedbackViewButtonText(model.submitButtonTitle()));
  submit_->setEnabled(model.canSubmit());
  // "Retry" answers no Return: a failed report is sent again only on purpose.
  submit_->setDefault(model.submitIsDefault());

  const auto ticket = model.ticketLine();
  ticket_->setVisible(ticket.has_value());
  ticket_->setText(qText(ticket.value_or("")));
  attachmentFailures_->setVisible(success && model.hadAttachmentFailures());

  form_->setVisible(!success);
  buttonRow_->setVisible(!success);
  confirmation_->setVisible(success);
  // While the form shows, the button row below brings its own margin of 16 above and 20 beneath.
  // On success that row is hidden, so the body has to supply the 20 at the bottom.
  body_->layout()->setContentsMargins(20, 20, 20, success ? 20 : 0);

  // Fades only across the boundary between form and confirmation. Going from sending to success
  // plays it; going from sending to error does not, and neither does the first pass, when there is
  // no earlier phase.
  if (shownPhase_ && *shownPhase_ != phase &&
      (success || *shownPhase_ == FeedbackFormModel::Phase::success)) {
    // The form and the confirmation trade places with a short fade.
    QWidget* shown = success ? confirmation_ : form_;
    auto* fade = new QGraphicsOpacityEffect(shown);
    shown->setGraphicsEffect(fade);
    // The sheet can be deleted during the 200 ms, so the end step reaches the page through a
    // guarded pointer. Clearing the effect deletes it and returns the page to normal drawing.
    QPointer<QWidget> target(shown);
    Motion::animate(
        shown, 0, 1, 200, QEasingCurve::InOutQuad,
        [fade](double value) { fade->setOpacity(value); },
        [target] {
          if (target) target->setGraphicsEffect(nullptr);
        });
  }
  // True only on entering the error phase, so further notifications during it do not scroll the
  // form again. The previous phase must be read before `shownPhase_` is overwritten.
  const bool failedNow =
      phase == FeedbackFormModel::Phase::error && shownPhase_ != FeedbackFormModel::Phase::error;
  shownPhase_ = phase;
  // Hiding the form takes the focus away from its controls, so Done receives it. The visibility
  // test skips this while the sheet is not on screen.
  if (success && !done_->hasFocus() && isVisible()) done_->setFocus(Qt::OtherFocusReason);
  // The scrolling part keeps its layout requests to itself; the overlay fits the sheet to what
  // it shows now (an image row, an error line, the confirmation) when told here.
  updateGeometry();
  QCoreApplication::postEvent(this, new QEvent(QEvent::LayoutRequest));
  if (failedNow) {
    // In a low window the form scrolls: the error line comes into view once laid out.
    QMetaObject::invokeMethod(
        this, [this] { scroll_->ensureWidgetVisible(errorLine_, 0, 8); }, Qt::QueuedConnection);
  }
}

// Wrapped labels need more height as the width shrinks, so the height is asked for at the sheet's
// fixed width. The button row counts unless `refresh` has hidden it: `isHidden` reports that
// explicit state, whereas `isVisible` would also be false before the sheet is first shown and
// leave the row out.
QSize FeedbackView::sizeHint() const {
  const int width = FeedbackFormModel::width;
  int height = body_->layout()->hasHeightForWidth() ? body_->layout()->totalHeightForWidth(width)
                                                    : body_->sizeHint().height();
  if (!buttonRow_->isHidden()) height += buttonRow_->sizeHint().height();
  return {width, height};
}

// The low minimum lets the sheet be squeezed in a small window, where the scroll area takes up the
// missing height.
QSize FeedbackView::minimumSizeHint() const { return {FeedbackFormModel::width, 240}; }

void FeedbackView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(Theme::color(ColorRole::separator), 1));
  painter.setBrush(Theme::color(ColorRole::windowBackground));
  painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
}

// Asks for a file and passes the picker's answer to the model without looking at it, so the model
// has to deal with a cancelled dialog too. The first line stops a request that comes when
// attaching is not allowed.
void FeedbackView::chooseImage() {
  if (!model_->canAttachImage()) return;
  QPointer<FeedbackView> self(this);
  const auto file = picker_.chooseFile({std::string(FeedbackFormModel::attachTitle),
                                        std::string(FeedbackFormModel::imageFilter), "", "", ""},
                                       window());
  // The dialog runs its own event loop: the sheet may have closed meanwhile.
  if (self) model_->handlePick(file);
}

// Shared by Cancel and Done. With an empty callback it does nothing; the view never deletes itself
// directly.
void FeedbackView::close() {
  // Copied: dismissing deletes this view once the click is over.
  const auto dismiss = dismiss_;
  if (dismiss) dismiss();
}

}  // namespace varno
