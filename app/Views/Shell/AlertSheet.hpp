#pragma once

#include <QFrame>
#include <QString>
#include <functional>
#include <vector>

class QLabel;

namespace varno {

// A small confirmation or message card for the overlay host: a title, a message and buttons from
// right to left, the first being the default (Return presses it). Escape presses the button
// marked `cancel`, or the only button of a card that has one.
class AlertSheet final : public QFrame {
 public:
  struct Button {
    QString title;
    QString objectName;
    std::function<void()> action;
    bool cancel = false;
  };

  AlertSheet(const QString& title, const QString& message, std::vector<Button> buttons,
             QWidget* parent = nullptr);

  // Tells more (a notice joined to the one shown): the sheet grows with it, as far as the window
  // lets it, then its message scrolls.
  void setMessage(const QString& message);

 private:
  QLabel* message_ = nullptr;
  QWidget* messageArea_ = nullptr;
};

}  // namespace varno
