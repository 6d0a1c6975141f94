#pragma once

class QAbstractButton;

namespace varno {

// The two button looks the screens use on our Fusion style: prominent (the accent fill of a
// default action) and bordered (the plain bevel). A destructive button draws its label in red.
enum class ButtonLook { prominent, bordered };

void applyButtonLook(QAbstractButton* button, ButtonLook look, bool destructive = false);
// The default-action look of sheets and forms; the glass variant of a toolkit with live glass is
// the prominent look here.
inline void applyGlassProminentButtonStyle(QAbstractButton* button) {
  applyButtonLook(button, ButtonLook::prominent);
}

}  // namespace varno
