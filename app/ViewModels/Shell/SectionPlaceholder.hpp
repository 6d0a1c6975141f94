#pragma once

#include <string_view>

#include "ViewModels/Shell/AppSection.hpp"

namespace varno {

// What a section shows until its screen is there: a sentence under the section's title.
std::string_view sectionPlaceholderText(AppSection section);

}  // namespace varno
