/*
 * Stacks an optional header, the body and an optional footer, and moves the one body shell between
 * two hosts: a scroll area, or a plain widget that fills the space. Both hosts stay in the layout
 * for good, and setScrollsContent decides which holds the shell and is visible.
 */
#include "Views/Components/InspectorScaffold.hpp"

#include <QScrollArea>
#include <QVBoxLayout>

#include "Views/Components/Hairline.hpp"
#include "Views/Components/InspectorContentShell.hpp"

namespace varno {
namespace {

QWidget* divider(const QString& name, QWidget* parent) {
  auto* line = hairline(parent);
  line->setObjectName(name);
  return line;
}

// Adding the content to the holder's layout makes it a child of the holder, so the scaffold owns
// the header and footer it is given.
QWidget* padded(QWidget* content, const QMargins& margins, const QString& name, QWidget* parent) {
  auto* holder = new QWidget(parent);
  holder->setObjectName(name);
  auto* layout = new QVBoxLayout(holder);
  layout->setContentsMargins(margins);
  layout->addWidget(content);
  return holder;
}

}  // namespace

InspectorScaffold::InspectorScaffold(QWidget* top, QWidget* bottom, bool scrollsContent,
                                     QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("inspectorScaffold"));
  layout_ = new QVBoxLayout(this);
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(0);
  if (top) {
    layout_->addWidget(padded(top, {18, 16, 18, 12}, QStringLiteral("scaffoldHeader"), this));
    layout_->addWidget(divider(QStringLiteral("scaffoldHeaderDivider"), this));
  }
  shell_ = new InspectorContentShell(this);
  scroll_ = new QScrollArea(this);
  scroll_->setObjectName(QStringLiteral("scaffoldScroll"));
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidgetResizable(true);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->viewport()->setAutoFillBackground(false);
  fill_ = new QWidget(this);
  fill_->setObjectName(QStringLiteral("scaffoldFill"));
  auto* fillLayout = new QVBoxLayout(fill_);
  fillLayout->setContentsMargins(0, 0, 0, 0);
  // Both hosts have the same stretch, but a hidden widget takes no room, so the visible one gets
  // all the spare height.
  layout_->addWidget(scroll_, 1);
  layout_->addWidget(fill_, 1);
  if (bottom) {
    layout_->addWidget(divider(QStringLiteral("scaffoldFooterDivider"), this));
    layout_->addWidget(padded(bottom, {16, 12, 16, 12}, QStringLiteral("scaffoldFooter"), this));
  }
  scrolls_ = !scrollsContent;  // so the call below places the body
  setScrollsContent(scrollsContent);
}

// An unchanged mode only lays the shell out again; a changed one moves it to the other host.
void InspectorScaffold::setScrollsContent(bool scrolls) {
  if (scrolls == scrolls_) {
    shell_->relayout();
    return;
  }
  scrolls_ = scrolls;
  if (scrolls) {
    fill_->layout()->removeWidget(shell_);
    scroll_->setWidget(shell_);
    // Has to follow setWidget, which turns the widget's background filling on.
    shell_->setAutoFillBackground(false);
    shell_->setPlacement(InspectorContentShell::Placement::top);
  } else {
    // Makes the scroll area give up the shell, which it would otherwise still treat as its own
    // widget.
    scroll_->takeWidget();
    shell_->setParent(fill_);
    fill_->layout()->addWidget(shell_);
    shell_->setPlacement(InspectorContentShell::Placement::centred);
  }
  scroll_->setVisible(scrolls);
  fill_->setVisible(!scrolls);
  // Changing a widget's parent hides it, so the shell must be shown again after the move.
  shell_->show();
}

}  // namespace varno
