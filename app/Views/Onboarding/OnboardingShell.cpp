#include "Views/Onboarding/OnboardingShell.hpp"

#include <QHBoxLayout>
#include <QPushButton>
#include <QShortcut>
#include <QSpacerItem>
#include <QVBoxLayout>

#include "Views/Components/ButtonStyles.hpp"
#include "Views/Components/Hairline.hpp"
#include "Views/Components/InspectorActionBar.hpp"
#include "Views/Components/QtText.hpp"
#include "Views/Components/Symbols.hpp"
#include "Views/Components/Theme.hpp"

namespace varno {

OnboardingShell::OnboardingShell(QWidget* content, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("onboardingShell"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(content, 1);

  auto* divider = hairline(this, false, 0.4);
  column->addWidget(divider);

  auto* footer = new QWidget(this);
  footer->setObjectName(QStringLiteral("onboardingFooter"));
  footer_ = new QHBoxLayout(footer);
  footer_->setContentsMargins(24, 16, 24, 16);
  footer_->setSpacing(10);
  back_ = new InspectorActionButton(QStringLiteral("Back"), std::string("chevron.left"),
                                    InspectorActionButton::Kind::secondary, true, [this] {
                                      if (backAction_ && onPress) onPress(*backAction_);
                                    });
  back_->setObjectName(QStringLiteral("onboardingBack"));
  back_->setParent(footer);
  back_->setMinimumHeight(32);
  footer_->addWidget(back_);
  footer_->addItem(new QSpacerItem(8, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
  primary_ = new QPushButton(footer);
  primary_->setObjectName(QStringLiteral("onboardingPrimary"));
  applyButtonLook(primary_, ButtonLook::prominent);
  primary_->setMinimumWidth(primaryMinimumWidth);
  primary_->setMinimumHeight(32);
  connect(primary_, &QPushButton::clicked, this, [this] { pressPrimary(); });
  footer_->addWidget(primary_);
  trailingRoom_ = new QSpacerItem(8, 0, QSizePolicy::Expanding, QSizePolicy::Minimum);
  footer_->addItem(trailingRoom_);
  column->addWidget(footer);

  // Return is the footer's default action wherever the focus is inside the flow; a disabled or
  // hidden primary button ignores it.
  for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
    auto* shortcut = new QShortcut(QKeySequence(key), this);
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(shortcut, &QShortcut::activated, this, [this] {
      if (primary_->isVisible() && primary_->isEnabled()) pressPrimary();
    });
  }
  setActions(std::nullopt, std::nullopt);
}

QPushButton* OnboardingShell::backButton() const { return back_; }

void OnboardingShell::pressPrimary() {
  if (primaryAction_ && onPress) onPress(*primaryAction_);
}

void OnboardingShell::setActions(const std::optional<NavAction>& back,
                                 const std::optional<NavAction>& primary) {
  backAction_ = back;
  primaryAction_ = primary;
  back_->setVisible(back.has_value());
  if (back) {
    back_->setText(qText(back->title).replace(QLatin1Char('&'), QStringLiteral("&&")));
    back_->setIcon(back->symbol ? Symbols::icon(*back->symbol, ColorRole::primaryText) : QIcon());
    back_->setEnabled(back->isEnabled);
  }
  primary_->setVisible(primary.has_value());
  if (primary) {
    // "&" in a title is itself, not a mnemonic.
    primary_->setText(qText(primary->title).replace(QLatin1Char('&'), QStringLiteral("&&")));
    primary_->setIcon(primary->symbol
                          ? Symbols::icon(*primary->symbol, Theme::color(ColorRole::onAccent))
                          : QIcon());
    primary_->setEnabled(primary->isEnabled);
  }
  // A lone primary button stands in the middle: room on both sides of it.
  trailingRoom_->changeSize(back ? 0 : 8, 0, back ? QSizePolicy::Fixed : QSizePolicy::Expanding,
                            QSizePolicy::Minimum);
  footer_->invalidate();
  keepTheKeys();
}

void OnboardingShell::keepTheKeys() {
  // Return reaches the footer only while the focus is inside the shell. A step that replaced the
  // view holding the focus, or a button disabled under it ("Setting Up…"), leaves it nowhere:
  // the footer's enabled primary button takes it then, else the shell itself.
  QWidget* focused = window()->focusWidget();
  if (!isVisible() || (focused && focused->isVisible() && focused->isEnabled())) return;
  if (primary_->isVisible() && primary_->isEnabled()) {
    primary_->setFocus(Qt::OtherFocusReason);
  } else {
    setFocus(Qt::OtherFocusReason);
  }
}

}  // namespace varno
