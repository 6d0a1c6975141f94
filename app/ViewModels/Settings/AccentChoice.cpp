/*
 * Maps each accent choice to its stored name, its label and, where it has one, a fixed colour.
 * Going back from a stored name searches allAccentChoices through rawValue, so the reverse lookup
 * needs no second table.
 */
#include "ViewModels/Settings/AccentChoice.hpp"

namespace varno {

std::string_view rawValue(AccentChoice choice) {
  switch (choice) {
    case AccentChoice::system: return "system";
    case AccentChoice::monotone: return "monotone";
    case AccentChoice::indigo: return "indigo";
    case AccentChoice::blue: return "blue";
    case AccentChoice::teal: return "teal";
    case AccentChoice::green: return "green";
    case AccentChoice::orange: return "orange";
    case AccentChoice::pink: return "pink";
    case AccentChoice::purple: return "purple";
  }
  // Reached only by a value outside the enum, since every enumerator returns above.
  return "system";
}

std::string_view label(AccentChoice choice) {
  switch (choice) {
    case AccentChoice::system: return "System";
    case AccentChoice::monotone: return "Mono";
    case AccentChoice::indigo: return "Indigo";
    case AccentChoice::blue: return "Blue";
    case AccentChoice::teal: return "Teal";
    case AccentChoice::green: return "Green";
    case AccentChoice::orange: return "Orange";
    case AccentChoice::pink: return "Pink";
    case AccentChoice::purple: return "Purple";
  }
  return "System";
}

// A choice left out of allAccentChoices would never be found here, even with a raw value of its
// own.
std::optional<AccentChoice> accentChoiceFromRawValue(std::string_view raw) {
  for (const auto choice : allAccentChoices) {
    if (rawValue(choice) == raw) return choice;
  }
  return std::nullopt;
}

// "teal" gives teal, while "Teal" and the empty string both give system, so a caller that must
// tell an unknown name apart needs accentChoiceFromRawValue.
AccentChoice accentChoiceForStoredName(std::string_view raw) {
  return accentChoiceFromRawValue(raw).value_or(AccentChoice::system);
}

std::optional<std::uint32_t> fixedColor(AccentChoice choice) {
  // The standard system colours of the light appearance.
  switch (choice) {
    case AccentChoice::indigo: return 0x5856D6;
    case AccentChoice::blue: return 0x007AFF;
    case AccentChoice::teal: return 0x30B0C7;
    case AccentChoice::green: return 0x34C759;
    case AccentChoice::orange: return 0xFF9500;
    case AccentChoice::pink: return 0xFF2D55;
    case AccentChoice::purple: return 0xAF52DE;
    case AccentChoice::system:
    case AccentChoice::monotone: return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace varno
