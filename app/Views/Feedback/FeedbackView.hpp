#pragma once

#include <QFrame>
#include <functional>
#include <memory>
#include <string>

#include "ViewModels/Feedback/FeedbackFormModel.hpp"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QToolButton;

namespace varno {

class BusySpinner;
class ElidedLabel;
class FeedbackThumbnail;
class FilePicker;
class SegmentedControl;

// The "Send Feedback" sheet, 420 wide, over a model of its own made for this presentation: the
// form (kind, message, diagnostics, the image row, the crash report, the e-mail address, the
// error line, what will be sent, Cancel and Submit or Retry), and after a send the confirmation
// with "Done". It closes itself through `dismiss`; closing it while sending lets the report go.
class FeedbackView final : public QFrame {
 public:
  FeedbackView(std::unique_ptr<FeedbackFormModel> model, FilePicker& picker,
               std::function<void()> dismiss, QWidget* parent = nullptr);
  ~FeedbackView() override;

  FeedbackFormModel& model() { return *model_; }
  void refresh();

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QWidget* makeForm(QWidget* parent);
  QWidget* makeAttachmentSection(QWidget* parent);
  QWidget* makeConfirmation(QWidget* parent);
  QWidget* makeButtonRow();
  void chooseImage();
  void close();

  std::unique_ptr<FeedbackFormModel> model_;
  FilePicker& picker_;
  std::function<void()> dismiss_;
  ObserverList::Token token_ = 0;
  std::optional<FeedbackFormModel::Phase> shownPhase_;

  QScrollArea* scroll_ = nullptr;
  QWidget* body_ = nullptr;
  QWidget* form_ = nullptr;
  SegmentedControl* kind_ = nullptr;
  QPlainTextEdit* message_ = nullptr;
  QCheckBox* diagnostics_ = nullptr;
  QWidget* imageRow_ = nullptr;
  FeedbackThumbnail* thumbnail_ = nullptr;
  ElidedLabel* imageName_ = nullptr;
  QToolButton* removeImage_ = nullptr;
  QWidget* attachRow_ = nullptr;
  QPushButton* attach_ = nullptr;
  BusySpinner* screening_ = nullptr;
  QWidget* blocked_ = nullptr;
  QCheckBox* crash_ = nullptr;
  QLineEdit* contact_ = nullptr;
  QWidget* errorLine_ = nullptr;
  QLabel* errorText_ = nullptr;
  QLabel* privacyNote_ = nullptr;
  QWidget* confirmation_ = nullptr;
  QLabel* ticket_ = nullptr;
  QLabel* attachmentFailures_ = nullptr;
  QPushButton* done_ = nullptr;
  QWidget* buttonRow_ = nullptr;
  QPushButton* cancel_ = nullptr;
  BusySpinner* sending_ = nullptr;
  QPushButton* submit_ = nullptr;
  // The bytes the thumbnail shows, so a refresh decodes an image once.
  std::string thumbnailBytes_;
  bool thumbnailDrawable_ = false;
};

}  // namespace varno
