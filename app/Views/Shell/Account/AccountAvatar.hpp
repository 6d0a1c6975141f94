#pragma once

#include <QImage>
#include <QString>
#include <QWidget>
#include <string_view>

namespace varno {

class AccountIdentity;

// The account's round picture, or its initials (else "?") in white on the accent colour, in a
// circle of the given diameter with a faint separator ring inside its edge.
class AccountAvatar final : public QWidget {
 public:
  explicit AccountAvatar(int size, QWidget* parent = nullptr);

  void setName(std::string_view name);
  // A null image shows the initials.
  void setPicture(const QImage& picture);
  bool showsPicture() const { return !picture_.isNull(); }
  // What the circle shows without a picture.
  const QString& text() const { return text_; }

  // The identity's picture decoded here, on the main thread; null when there is none yet or its
  // bytes are not an image.
  static QImage pictureOf(const AccountIdentity& identity);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int size_;
  QString text_;
  QImage picture_;
};

}  // namespace varno
