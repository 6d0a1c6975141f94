/*
 * Routes an address to the given callback, or to Qt's desktop services when that `std::function`
 * is empty.
 */
#include "Views/Discover/WebLinkOpener.hpp"

#include <QDesktopServices>
#include <QString>
#include <QUrl>

namespace varno {

void openWebLink(const std::function<void(const std::string& url)>& opener,
                 const std::string& url) {
  if (opener) {
    opener(url);
  } else {
    QDesktopServices::openUrl(QUrl(QString::fromStdString(url)));
  }
}

}  // namespace varno
