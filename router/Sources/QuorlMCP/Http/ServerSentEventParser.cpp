#include "QuorlMCP/Http/ServerSentEventParser.hpp"

#include "QuorlMCP/Messages/ReplyMessageText.hpp"

namespace varno {

void ServerSentEventParser::feed(std::string_view chunk, std::vector<std::string>& messages) {
  std::size_t lineStart = 0;
  for (std::size_t index = 0; index < chunk.size(); ++index) {
    const char c = chunk[index];
    if (c == '\n' && afterCarriageReturn_) {
      // Second half of a CRLF whose CR ended the previous line, maybe in the previous chunk.
      afterCarriageReturn_ = false;
      lineStart = index + 1;
      continue;
    }
    afterCarriageReturn_ = false;
    if (c != '\n' && c != '\r') continue;
    partialLine_.append(chunk.substr(lineStart, index - lineStart));
    takeLine(partialLine_, messages);
    partialLine_.clear();
    afterCarriageReturn_ = c == '\r';
    lineStart = index + 1;
  }
  partialLine_.append(chunk.substr(lineStart));
}

void ServerSentEventParser::finish(std::vector<std::string>& messages) {
  if (!partialLine_.empty()) takeLine(partialLine_, messages);
  partialLine_.clear();
  afterCarriageReturn_ = false;
  flushEvent(messages);
}

void ServerSentEventParser::takeLine(std::string_view line, std::vector<std::string>& messages) {
  if (line.empty()) {
    flushEvent(messages);
    return;
  }
  constexpr std::string_view kData = "data:";
  if (line.substr(0, kData.size()) != kData) return;
  std::string_view data = line.substr(kData.size());
  if (!data.empty() && data.front() == ' ') data.remove_prefix(1);
  pendingData_.emplace_back(data);
  pendingBytes_ += data.size() + 1;
}

void ServerSentEventParser::flushEvent(std::vector<std::string>& messages) {
  if (pendingData_.empty()) return;
  std::string joined;
  for (std::size_t i = 0; i < pendingData_.size(); ++i) {
    if (i > 0) joined.push_back('\n');
    joined.append(pendingData_[i]);
  }
  pendingData_.clear();
  pendingBytes_ = 0;
  if (auto text = replyMessageText(joined)) messages.push_back(std::move(*text));
}

}  // namespace varno
