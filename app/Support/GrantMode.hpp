#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace varno {

// How long an approval of a vault request is remembered.
class GrantMode {
 public:
  enum class Kind { duration, once, session };

  static GrantMode duration(std::int64_t seconds) { return GrantMode(Kind::duration, seconds); }
  static GrantMode once() { return GrantMode(Kind::once, 0); }
  static GrantMode session() { return GrantMode(Kind::session, 0); }

  Kind kind() const { return kind_; }
  // The remembered span of a duration; 0 for once and session.
  std::int64_t seconds() const { return seconds_; }

  // "once", "session", or for a duration its whole minutes ("15m") under an hour, its whole
  // hours ("1h") under a day, else its whole days ("1d"), each rounded toward zero.
  std::string label() const;

  friend bool operator==(const GrantMode&, const GrantMode&) = default;

 private:
  GrantMode(Kind kind, std::int64_t seconds) : kind_(kind), seconds_(seconds) {}

  Kind kind_;
  std::int64_t seconds_;
};

// The user's answer to one approval request.
class ApprovalDecision {
 public:
  static ApprovalDecision allow(GrantMode mode) { return ApprovalDecision(mode); }
  static ApprovalDecision deny() { return ApprovalDecision(std::nullopt); }

  bool isAllow() const { return mode_.has_value(); }
  // The remember choice of an allow; once for a deny.
  GrantMode mode() const { return mode_.value_or(GrantMode::once()); }

  friend bool operator==(const ApprovalDecision&, const ApprovalDecision&) = default;

 private:
  explicit ApprovalDecision(std::optional<GrantMode> mode) : mode_(mode) {}

  std::optional<GrantMode> mode_;
};

}  // namespace varno
