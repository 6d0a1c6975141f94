#pragma once

#include <cstddef>

namespace varno {

// The longest request line the application's vault broker reads, and so the longest the
// router's broker client sends; a longer one the router refuses itself, naming its length. Room
// for any request the router makes: a local program's arguments as they will run (execve takes
// 2 MiB of arguments and environment at most by default, quoting adds to that) and its start
// environment's code-choosing variables. The approval panel shortens what it shows of them.
inline constexpr std::size_t kVaultBrokerMaxRequestBytes = 4 * 1024 * 1024;

}  // namespace varno
