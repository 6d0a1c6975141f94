#pragma once

namespace varno {

// Whether a client starts the router, as last detected from its files on disk.
enum class WiringStatus {
  // None of the client's configuration files exists.
  notConfigured,
  // At least one exists, every existing one holds the router entry, and every link the client
  // needs resolves where it should.
  wired,
  // Anything else: a file without the router entry, a file that cannot be read, a missing or
  // wrong link.
  other,
};

}  // namespace varno
