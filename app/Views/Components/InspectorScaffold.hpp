#pragma once

#include <QWidget>

class QScrollArea;
class QVBoxLayout;

namespace varno {

class InspectorContentShell;

// The inner layout of an inspector: an optional fixed header (18 × 16/12 of padding) over a
// divider, the body in an InspectorContentShell that scrolls or fills, and an optional fixed
// footer (16 × 12) under a divider. No header or footer: no divider there either. A body that
// does not scroll sits centred in the height left, unless a child of it expands.
class InspectorScaffold final : public QWidget {
 public:
  // `top` and `bottom` may be null (absent); the body's children go into `body()`.
  InspectorScaffold(QWidget* top, QWidget* bottom, bool scrollsContent, QWidget* parent = nullptr);

  InspectorContentShell* body() const { return shell_; }
  void setScrollsContent(bool scrolls);
  bool scrollsContent() const { return scrolls_; }

 private:
  QVBoxLayout* layout_;
  QScrollArea* scroll_;
  InspectorContentShell* shell_;
  QWidget* fill_;
  bool scrolls_ = true;
};

}  // namespace varno
