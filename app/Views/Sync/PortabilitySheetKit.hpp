#pragma once

#include <QFrame>
#include <QString>
#include <string>
#include <string_view>

#include "ViewModels/Sync/PortabilityTint.hpp"
#include "Views/Components/SheetParts.hpp"
#include "Views/Components/Theme.hpp"

class QHBoxLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace varno {

class OverlayHost;

// The header of the settings' sheets (Backup, Sync, Export, Import): roomier than a client
// sync sheet's.
inline constexpr SheetHeaderLook kSettingsSheetHeader{.horizontalMargin = 16,
                                                      .verticalMargin = 14,
                                                      .spacing = 10,
                                                      .symbolSize = 22};

QColor portabilityColor(PortabilityTint tint);
// A caption note whose words between double asterisks are bold, the asterisks not shown.
QLabel* portabilityNote(std::string_view text, QWidget* parent);
QPushButton* portabilityButton(std::string_view title, bool prominent, QWidget* parent);
// The row that names the plain-text secret-looking values a pack, a sync or a backup carries:
// the orange warning symbol beside the wrapping caption text. Named "plainSecretsNotice".
QWidget* plainSecretsRow(const std::string& text, QWidget* parent);

// A text that wraps at word boundaries, and anywhere inside a word too long for a line (a long
// file name), so it is never cut; as tall as its lines at its width.
class WrappingText final : public QWidget {
 public:
  WrappingText(TextStyle style, const QColor& color, QWidget* parent,
               Qt::Alignment alignment = Qt::AlignLeft);

  const QString& text() const { return text_; }
  void setText(const QString& text);
  void setColor(const QColor& color);

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString text_;
  QColor color_;
  Qt::Alignment alignment_;
};

// The build the Export and Import sheets share (on the sheets' common parts): a fixed size; a
// header row with the symbol in the accent tint over a title and a one-line subtitle; a divider;
// the scrolling body; a divider; the footer row. The subtitle is cut in the middle when too long (a
// file name keeps its start and its extension).
class PortabilitySheet : public QFrame {
 public:
  PortabilitySheet(int width, int height, std::string_view symbol, std::string_view title,
                   const QString& subtitle, QWidget* parent = nullptr);

  QSize sizeHint() const override { return size_; }
  QSize minimumSizeHint() const override { return size_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

  QLabel* subtitle() const { return subtitle_; }
  QScrollArea* scroll() const { return scroll_; }
  // The body's column inside the scrolling area, 16 from the sheet's edges.
  QVBoxLayout* body() const { return body_; }
  // The footer's row, 16 from the edges.
  QHBoxLayout* footer() const { return footer_; }

 private:
  QSize size_;
  QLabel* subtitle_;
  QScrollArea* scroll_;
  QVBoxLayout* body_;
  QHBoxLayout* footer_;
};

// The settings window is smaller than some sheets: it grows to fit the sheet the host shows now
// and goes back to its size once that sheet is gone, however it closes.
void growWindowForSheet(OverlayHost& host);

}  // namespace varno
