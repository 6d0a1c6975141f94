#pragma once

#include <functional>
#include <string>
#include <vector>

namespace varno {

class AppWindow;

// Every screen the screenshot mode can show, by name ("main.servers", "settings", …), with the
// function that brings the running window to that state. Screens register once at start; the
// names are listed in registration order.
class ScreenCatalog {
 public:
  using Show = std::function<void(AppWindow& window)>;

  static void add(std::string name, Show show);
  static std::vector<std::string> names();
  // False when no screen has that name.
  static bool show(const std::string& name, AppWindow& window);

  // Registers every screen of the application (idempotent).
  static void registerAll();
};

}  // namespace varno
