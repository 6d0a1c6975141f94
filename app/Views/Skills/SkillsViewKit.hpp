#pragma once

#include <QFont>
#include <QLabel>
#include <QRectF>
#include <functional>
#include <string_view>

#include "Views/Components/Theme.hpp"
#include "Views/Components/ToggleSwitch.hpp"

class QPainter;

namespace varno {

// The small pieces every skills cell draws alike.

// A label in a text style and colour role, plain text, one line unless told.
QLabel* skillsLabel(std::string_view text, TextStyle style, ColorRole role, QWidget* parent,
                    QFont::Weight weight = QFont::Normal);

// The "Active" switch with its label hidden (the name stays for assistive tools), the same
// switch the inspector, servers and rules show: checked as given, `onToggle` hears the user's
// change only (a click or Space). Rows take the mini size, cards and headers the small one.
ToggleSwitch* activeSwitch(bool checked, std::string_view help, std::function<void(bool)> onToggle,
                           QWidget* parent, ToggleSwitch::Size size = ToggleSwitch::Size::small);

// The rounded fill of a card (radius 12) with a 1-px inner border in the separator colour at
// `borderOpacity`, in the secondary background.
void paintCardPanel(QPainter& painter, const QRectF& rect, double borderOpacity);
// The focus mark of a card that has the keys: a 2-px accent outline inside the panel.
void paintCardFocus(QPainter& painter, const QRectF& rect);

// The grid takes every card's height from its first: stack and skill cards share one, room
// enough for a two-line description, a row of tags and the footer.
constexpr int skillsCardHeight = 168;

}  // namespace varno
