/*
 * Maps the content into the host's coordinates afresh on each call, so a moved or resized content
 * area counts at once.
 */
#include "Views/Shell/ContentPopoverArea.hpp"

namespace varno {

OverlayHost::PopoverArea contentPopoverArea(QWidget* content, QWidget* host) {
  return
      [content = QPointer<QWidget>(content), host = QPointer<QWidget>(host)](const QRect& anchor) {
        std::optional<QRect> area;
        if (content && host && content->isVisible()) {
          const QRect shown(content->mapTo(host, QPoint(0, 0)), content->size());
          // An anchor across the edge belongs where its centre lies.
          if (shown.contains(anchor.center())) area = shown;
        }
        return area;
      };
}

}  // namespace varno
