#pragma once

#include <string>

#include "Managers/Feedback/AttachmentKind.hpp"

namespace varno {

// One file that travels with a feedback ticket: a picked image or the newest crash report. Any
// bytes with any content type are uploaded as they are; the file name is for display only and
// is never sent.
struct FeedbackAttachment {
  std::string data;         // the whole file, the upload's body
  std::string contentType;  // a MIME type, the upload's "Content-Type"
  AttachmentKind kind = AttachmentKind::image;
  std::string filename;

  bool operator==(const FeedbackAttachment&) const = default;
};

}  // namespace varno
