#pragma once

namespace varno {

// The skills screens: the sync sheet with a chosen conflict and a result line, and its
// confirmation before the user's own skills are replaced; the inspector of a skill with an
// update, collapsed and with its editor expanded.
void registerSkillsScreens();

}  // namespace varno
