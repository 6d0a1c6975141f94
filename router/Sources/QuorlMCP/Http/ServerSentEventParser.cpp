#include "QuorlMCP/Http/ServerSentEventParser.hpp"

#include <utility>

#include "QuorlMCP/Messages/ReplyMessageText.hpp"

namespace varno {
namespace {

void appendData(std::vector<ServerSentEventParser::Event>& events,
                std::vector<std::string>& messages) {
  for (auto& event : events) messages.push_back(std::move(event.data));
}

// The value of a field line: after the field's name and colon, one leading space removed.
std::string_view fieldValue(std::string_view line, std::string_view field) {
  std::string_view value = line.substr(field.size());
  if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
  return value;
}

}  // namespace

void ServerSentEventParser::feed(std::string_view chunk, std::vector<std::string>& messages) {
  std::vector<Event> events;
  feed(chunk, events);
  appendData(events, messages);
}

void ServerSentEventParser::finish(std::vector<std::string>& messages) {
  std::vector<Event> events;
  finish(events);
  appendData(events, messages);
}

void ServerSentEventParser::feed(std::string_view chunk, std::vector<Event>& events) {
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
    takeLine(partialLine_, events);
    partialLine_.clear();
    afterCarriageReturn_ = c == '\r';
    lineStart = index + 1;
  }
  partialLine_.append(chunk.substr(lineStart));
}

void ServerSentEventParser::finish(std::vector<Event>& events) {
  if (!partialLine_.empty()) takeLine(partialLine_, events);
  partialLine_.clear();
  afterCarriageReturn_ = false;
  flushEvent(events);
}

void ServerSentEventParser::takeLine(std::string_view line, std::vector<Event>& events) {
  if (line.empty()) {
    flushEvent(events);
    return;
  }
  constexpr std::string_view kData = "data:";
  constexpr std::string_view kEvent = "event:";
  if (line.substr(0, kEvent.size()) == kEvent) {
    pendingName_ = fieldValue(line, kEvent);
    return;
  }
  if (line.substr(0, kData.size()) != kData) return;
  // Joined as they come: an empty data line then holds one byte, as the bound counts it,
  // instead of a string of its own.
  if (hasData_) pendingData_.push_back('\n');
  pendingData_.append(fieldValue(line, kData));
  hasData_ = true;
}

void ServerSentEventParser::flushEvent(std::vector<Event>& events) {
  std::string name = std::move(pendingName_);
  pendingName_.clear();
  std::string joined = std::move(pendingData_);
  pendingData_ = std::string();
  const bool hadData = std::exchange(hasData_, false);
  if (!hadData) return;
  if (auto text = replyMessageText(joined)) events.push_back({std::move(name), std::move(*text)});
}

}  // namespace varno
