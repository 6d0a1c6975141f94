#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace varno {

// Reads a server-sent-event body as it arrives, in chunks cut anywhere, and hands out the
// message of every event that carries data. Lines end at LF, CR or CRLF (a CRLF split between
// two chunks is still one line end). Only "data:" and "event:" lines count; an empty line ends
// an event, whose data lines are joined and made one message (see replyMessageText). Ids, retry
// times and comments are skipped.
class ServerSentEventParser {
 public:
  struct Event {
    std::string name;  // as its "event:" line gave it; empty when it had none
    std::string data;  // the message, never blank

    bool operator==(const Event&) const = default;
  };

  // Takes the next chunk; appends the messages of the events it completes to `messages`,
  // whatever their names.
  void feed(std::string_view chunk, std::vector<std::string>& messages);

  // The body has ended: a last line without a line end still counts, and a last event without
  // the empty line after it is still handed out.
  void finish(std::vector<std::string>& messages);

  // The same, handing out each event with its name.
  void feed(std::string_view chunk, std::vector<Event>& events);
  void finish(std::vector<Event>& events);

  // Bytes held for the line and the event not yet complete.
  std::size_t bufferedBytes() const {
    return partialLine_.size() + pendingName_.size() + pendingData_.size();
  }

 private:
  void takeLine(std::string_view line, std::vector<Event>& events);
  void flushEvent(std::vector<Event>& events);

  std::string partialLine_;
  bool afterCarriageReturn_ = false;  // a LF right now belongs to the CR before it
  std::string pendingName_;
  std::string pendingData_;  // the event's data lines so far, joined with line feeds
  bool hasData_ = false;     // it has a data line (which may be empty)
};

}  // namespace varno
