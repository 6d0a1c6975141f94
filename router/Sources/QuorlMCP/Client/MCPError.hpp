#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>

#include "QuorlMCP/Client/StatusRefusal.hpp"

namespace varno {

// The error of the MCP client stack: one kind per failure, each with its fixed text.
class MCPError : public std::exception {
 public:
  enum class Kind {
    connectionFailed,
    requestFailed,
    toolNotFound,
    invalidResponse,
    timeout,
    processNotRunning,
  };

  static MCPError connectionFailed(std::string text) {
    return {Kind::connectionFailed, 0, std::move(text)};
  }
  // A connection failure that is a remote server's refusal by status ("HTTP 401 from …").
  static MCPError refusedWithStatus(StatusRefusal refusal, std::string text) {
    MCPError error{Kind::connectionFailed, 0, std::move(text)};
    error.refusal_ = refusal;
    return error;
  }
  static MCPError requestFailed(std::int64_t code, std::string message) {
    return {Kind::requestFailed, code, std::move(message)};
  }
  static MCPError toolNotFound(std::string text) {
    return {Kind::toolNotFound, 0, std::move(text)};
  }
  static MCPError invalidResponse(std::string text) {
    return {Kind::invalidResponse, 0, std::move(text)};
  }
  static MCPError timeout(std::string text) { return {Kind::timeout, 0, std::move(text)}; }
  static MCPError processNotRunning() { return {Kind::processNotRunning, 0, {}}; }
  // With why it is not running ("`uvx` was not found on PATH"), when the transport knows.
  static MCPError processNotRunning(std::string reason) {
    return {Kind::processNotRunning, 0, std::move(reason)};
  }

  Kind kind() const { return kind_; }
  std::int64_t code() const { return code_; }
  // The payload text (the message, for requestFailed).
  const std::string& payload() const { return payload_; }
  const std::string& description() const { return description_; }
  // The status a remote server refused with, when that is what failed.
  const std::optional<StatusRefusal>& refusal() const { return refusal_; }
  const char* what() const noexcept override { return description_.c_str(); }

 private:
  MCPError(Kind kind, std::int64_t code, std::string payload);

  Kind kind_;
  std::int64_t code_;
  std::string payload_;
  std::string description_;
  std::optional<StatusRefusal> refusal_;
};

}  // namespace varno
