#pragma once

#include <cstdint>

namespace varno {

// The standard JSON-RPC error codes the MCP programs answer with.
inline constexpr std::int64_t kParseErrorCode = -32700;
inline constexpr std::int64_t kInvalidRequestCode = -32600;
inline constexpr std::int64_t kMethodNotFoundCode = -32601;
inline constexpr std::int64_t kInvalidParamsCode = -32602;
inline constexpr std::int64_t kInternalErrorCode = -32603;

}  // namespace varno
