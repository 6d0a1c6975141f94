#pragma once

namespace varno {

// The colour roles the Backup sheet asks for; the view maps each to the theme's colour of the
// same name.
enum class BackupTint { accent, primary, secondary, tertiary, green, red };

}  // namespace varno
