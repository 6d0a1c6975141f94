#pragma once

#include <optional>
#include <string_view>

namespace varno {

// What an attachment is; its raw value travels in the upload's "X-Attachment-Kind" header.
enum class AttachmentKind { image, crash };

constexpr std::string_view rawValue(AttachmentKind kind) {
  return kind == AttachmentKind::image ? "image" : "crash";
}

// Any other text gives no kind.
constexpr std::optional<AttachmentKind> attachmentKindFromRaw(std::string_view raw) {
  if (raw == "image") return AttachmentKind::image;
  if (raw == "crash") return AttachmentKind::crash;
  return std::nullopt;
}

}  // namespace varno
