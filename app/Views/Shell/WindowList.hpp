#pragma once

#include <QPointer>
#include <QWidget>
#include <vector>

namespace varno {

// The application's top-level windows in the order they were made. "The first window" of the
// screenshot mode is the first visible one in this list, whatever order the platform keeps.
class WindowList {
 public:
  static void add(QWidget* window);
  static std::vector<QWidget*> windows();
  static QWidget* firstVisible();
};

}  // namespace varno
