#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace varno {

// The accent colour choices, in picker order. "system" takes the desktop's own accent (the
// standard palette's highlight); "monotone" the primary text colour.
enum class AccentChoice { system, monotone, indigo, blue, teal, green, orange, pink, purple };

inline constexpr std::array<AccentChoice, 9> allAccentChoices{
    AccentChoice::system, AccentChoice::monotone, AccentChoice::indigo,
    AccentChoice::blue,   AccentChoice::teal,     AccentChoice::green,
    AccentChoice::orange, AccentChoice::pink,     AccentChoice::purple};

inline constexpr std::string_view accentColorNameKey = "AccentColorName";
inline constexpr std::string_view defaultAccentColorName = "indigo";

std::string_view rawValue(AccentChoice choice);
// "System", "Mono", "Indigo", …
std::string_view label(AccentChoice choice);
// Exact, case-sensitive match of a raw value.
std::optional<AccentChoice> accentChoiceFromRawValue(std::string_view raw);
// The choice a stored name stands for: its case, or `system` for any other text.
AccentChoice accentChoiceForStoredName(std::string_view raw);
// The fixed colour of a named choice as 0xRRGGBB; nullopt for system and monotone, whose colour
// depends on the desktop and the appearance.
std::optional<std::uint32_t> fixedColor(AccentChoice choice);

}  // namespace varno
