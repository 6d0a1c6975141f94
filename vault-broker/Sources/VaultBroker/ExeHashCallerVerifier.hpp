#pragma once

#include <filesystem>

#include "VaultBroker/CallerVerifier.hpp"
#include "VaultBroker/RouterHashRecord.hpp"

namespace varno {

// Trusts a caller only when it is the router the application installed: the caller runs as our
// effective user, its executable (/proc/<pid>/exe, a " (deleted)" suffix dropped so a router
// replaced by an update while it runs still counts) is `expectedPath` with its links resolved,
// and the SHA-256 of the bytes it runs is in the hash record, read at each call (no record: no
// trust), and it was started without any variable that changes the program itself
// (CodeChoosingVariables::changesTheProgramItself: no LD_PRELOAD, OPENSSL_CONF, GCONV_PATH,
// SSLKEYLOGFILE… in its /proc environ, which must read and not be empty: code loaded into it
// that way is not the installed router's; such a caller's identity names the variable in
// `startedWith`). The variables that choose only what its children run (PYTHONPATH, PIP_*,
// PYENV_*, npm_config_*…) do not count: each child's request names them and a grant binds them.
// A caller whose pid is this process's own is trusted as well (the application's own harvests
// and checks). `signingID` is the executable's file name whenever its link reads.
//
// Limits, by design: this guards against accidents, not against a program that runs as the
// user. Any process of the same user can read the Secret Service itself, code already inside
// the router can rewrite what /proc shows of its environment, and a process can exec another
// program between our look at /proc and its request, so this check only keeps other programs
// from getting secrets without asking. The approval panel and the user's grants stay the
// protection.
class ExeHashCallerVerifier final : public CallerVerifier {
 public:
  ExeHashCallerVerifier(std::filesystem::path expectedPath, std::filesystem::path recordFile);

  CallerIdentity verify(std::int32_t pid, std::uint32_t uid) const override;

 private:
  std::filesystem::path expectedPath_;
  RouterHashRecord record_;
};

}  // namespace varno
