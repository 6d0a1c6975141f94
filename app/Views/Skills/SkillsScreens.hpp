#pragma once

namespace varno {

// The skills screens: the sync sheet with a chosen conflict and a result line, and its
// confirmation before the user's own skills are replaced.
void registerSkillsScreens();

}  // namespace varno
