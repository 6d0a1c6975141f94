#pragma once

#include <QBoxLayout>
#include <QColor>
#include <QLabel>
#include <QScrollArea>
#include <QString>
#include <string_view>

#include "ViewModels/Vault/VaultTint.hpp"

namespace varno {

class SettingsSection;

// A status colour on a settings box, readable against it (secondary text for `secondary`).
QColor settingsTintColor(VaultTint tint);

// A settings pane as a grouped form: sections top to bottom, each an optional header, a rounded
// box of rows divided by hairlines and an optional footer in the caption font and the secondary
// colour. Scrolls when the window is shorter than the pane.
class SettingsForm final : public QScrollArea {
 public:
  explicit SettingsForm(QWidget* parent = nullptr);

  // A new section at the end; an empty header or footer is left out.
  SettingsSection* addSection(const QString& header = {}, const QString& footer = {});
  // A widget of its own (a section that builds itself) at the end.
  void addWidget(QWidget* widget);
  // Space that keeps the sections at the top.
  void finish();

 private:
  QVBoxLayout* column_;
};

class SettingsSection final : public QWidget {
 public:
  SettingsSection(const QString& header, const QString& footer, QWidget* parent);

  // A row holding one widget over the box's width.
  QWidget* addRow(QWidget* content);
  // A row with a title on the leading side and the control on the trailing side; when the row is
  // too narrow for both, the control goes under the title.
  QWidget* addLabeledRow(const QString& title, QWidget* control);
  // A caption line under the row above it: a symbol in a colour, then the wrapping text.
  QWidget* addStatusLine(std::string_view symbol, VaultTint tint, const QString& text,
                         const QString& objectName);
  QLabel* footerLabel() const { return footer_; }

 private:
  void addDivider();

  QWidget* box_;
  QVBoxLayout* rows_;
  QLabel* footer_ = nullptr;
};

// A row of a title and a control that stacks them when it is too narrow for both side by side.
class LabeledRow final : public QWidget {
 public:
  LabeledRow(const QString& title, QWidget* control, QWidget* parent = nullptr);

  // As narrow as the wider of the two, stacked.
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QLabel* title_;
  QWidget* control_;
  QBoxLayout* layout_;
};

}  // namespace varno
