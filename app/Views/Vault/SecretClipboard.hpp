#pragma once

#include <string>

namespace varno {

// The hint that tells clipboard managers honouring it to keep no copy of the clipboard's text.
inline constexpr const char* passwordManagerHintType = "x-kde-passwordManagerHint";

// Replaces the clipboard's content with a secret value as plain text, marked with the hint
// "secret". Nothing clears it later.
void copySecretToClipboard(const std::string& value);

}  // namespace varno
