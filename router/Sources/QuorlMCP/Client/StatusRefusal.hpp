#pragma once

namespace varno {

// A remote server's refusal of a request by its HTTP status, as the transport saw it: the fact a
// server's discovery state is decided from, never the words of an error, which also carry names,
// ports and paths.
struct StatusRefusal {
  long status = 0;
  // It asked for authentication (a WWW-Authenticate challenge, as an OAuth server sends).
  bool challenged = false;

  // The server refused a credential (missing, wrong or expired).
  bool refusesCredential() const { return status == 401 || status == 403 || challenged; }

  bool operator==(const StatusRefusal&) const = default;
};

}  // namespace varno
