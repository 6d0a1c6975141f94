/*
 * Keeps one process-wide list of guarded window pointers: a destroyed window reads as null and is
 * skipped when the list is copied out, and the list owns no window.
 */
#include "Views/Shell/WindowList.hpp"

namespace varno {
namespace {

std::vector<QPointer<QWidget>>& list() {
  static std::vector<QPointer<QWidget>> windows;
  return windows;
}

}  // namespace

void WindowList::add(QWidget* window) { list().emplace_back(window); }

std::vector<QWidget*> WindowList::windows() {
  std::vector<QWidget*> windows;
  for (const auto& window : list()) {
    if (window) windows.push_back(window.data());
  }
  return windows;
}

QWidget* WindowList::firstVisible() {
  for (auto* window : windows()) {
    if (window->isVisible()) return window;
  }
  return nullptr;
}

}  // namespace varno
