/*
 * Maps each section to a fixed sentence; the views point at string literals, so they stay valid
 * for the whole run.
 */
#include "ViewModels/Shell/SectionPlaceholder.hpp"

namespace varno {

std::string_view sectionPlaceholderText(AppSection section) {
  switch (section) {
    case AppSection::servers: return "Your MCP servers will be listed here.";
    case AppSection::discover: return "Servers and skills to install will be listed here.";
    case AppSection::skills: return "Your skill library will be listed here.";
    case AppSection::rules: return "Your rules will be listed here.";
    case AppSection::vault: return "Your vault secrets will be listed here.";
    case AppSection::activity: return "Tool calls routed through Varno will be listed here.";
    case AppSection::trash: return "Deleted servers, skills and rules will be listed here.";
  }
  // Reached only by a value outside the cases above. Without a default label, compilers can warn
  // when a new section lacks its sentence.
  return "";
}

}  // namespace varno
