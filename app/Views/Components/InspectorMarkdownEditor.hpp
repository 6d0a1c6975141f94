#pragma once

#include <QWidget>
#include <functional>

class QLabel;
class QPlainTextEdit;
class QToolButton;

namespace varno {

// A markdown body edited as plain text. Collapsed: a read-only preview of the text (or "Empty —
// click to edit." in the secondary colour) at most `collapsedHeight` tall, with an "Edit" badge;
// a click anywhere on it expands. Expanded: a text editor that fills the height it is given and
// reports every keystroke. The header's button toggles between the two; its symbol and tooltip
// follow. The host owns both values: it hears each change and decides when to save.
class InspectorMarkdownEditor final : public QWidget {
 public:
  InspectorMarkdownEditor(const QString& title, int collapsedHeight, QWidget* parent = nullptr);

  QString text() const { return text_; }
  void setText(const QString& text);
  bool expanded() const { return expanded_; }
  void setExpanded(bool expanded);

  std::function<void(const QString&)> onTextChanged;
  std::function<void(bool)> onExpandedChanged;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void refresh();

  QString text_;
  bool expanded_ = false;
  QToolButton* toggle_;
  QWidget* preview_;
  QLabel* previewText_;
  QWidget* badge_;
  QPlainTextEdit* editor_;
};

}  // namespace varno
