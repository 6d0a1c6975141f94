/*
 * Keeps a stack of collectors per thread, linked through `outer_`, so instances must end on their
 * own thread in reverse order.
 */
#include "QuorlMCP/Vault/VaultRefusals.hpp"

namespace varno {
namespace {
thread_local VaultRefusals* innermost = nullptr;
}  // namespace

VaultRefusals::VaultRefusals() : outer_(innermost) { innermost = this; }

VaultRefusals::~VaultRefusals() { innermost = outer_; }

void VaultRefusals::record(const std::string& name, std::string cause) {
  if (innermost != nullptr) innermost->causes_[name] = std::move(cause);
}

}  // namespace varno
