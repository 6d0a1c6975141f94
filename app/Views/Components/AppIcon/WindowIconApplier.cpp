/*
 * Starts from the application's own icon, replaces it only when a light or dark artwork loads, and
 * sets the result for the whole application.
 */
#include "Views/Components/AppIcon/WindowIconApplier.hpp"

#include <QApplication>

#include "Views/Components/AppIcon/AppIconArtwork.hpp"

namespace varno {

void WindowIconApplier::apply(AppIconChoice choice) {
  QIcon icon = AppIconArtwork::applicationIcon();
  if (choice != AppIconChoice::automatic) {
    if (const auto artwork = AppIconArtwork::image(choice == AppIconChoice::dark)) {
      icon = QIcon(QPixmap::fromImage(*artwork));
    }
  }
  QApplication::setWindowIcon(icon);
}

}  // namespace varno
