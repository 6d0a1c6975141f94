#pragma once

#include <optional>
#include <string_view>

namespace varno {

// What a report is; its raw value travels in the ticket's "kind".
enum class FeedbackKind { bug, feedback };

constexpr std::string_view rawValue(FeedbackKind kind) {
  return kind == FeedbackKind::bug ? "bug" : "feedback";
}

// Any other text gives no kind.
constexpr std::optional<FeedbackKind> feedbackKindFromRaw(std::string_view raw) {
  if (raw == "bug") return FeedbackKind::bug;
  if (raw == "feedback") return FeedbackKind::feedback;
  return std::nullopt;
}

}  // namespace varno
