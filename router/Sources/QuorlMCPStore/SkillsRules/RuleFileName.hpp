#pragma once

#include <string_view>

namespace varno {

// Whether an entry of the rules folder, by its name, is a rule: a name ending ".md" or ".mdc",
// or beginning with "." — except folder clutter (.DS_Store, .git, .gitignore, .localized) and the
// hidden temporary twin of a rule being replaced right now. The store and the application list
// the same folder, so they share this one test.
bool isRuleFileName(std::string_view name);

}  // namespace varno
