#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "Managers/Support/ObserverList.hpp"
#include "Managers/Vault/VaultAccessEvent.hpp"

namespace varno {

// Every decision of the vault broker: appended as one JSON line to vault-audit.jsonl (never
// trimmed or rewritten) and kept in memory, newest first, up to 500 events for the screens.
// Lives on the main thread.
class VaultAuditLog {
 public:
  static constexpr std::size_t memoryCap = 500;

  // Loads the newest 500 decodable lines of `file`; its folder is made when missing.
  explicit VaultAuditLog(std::filesystem::path file = defaultFile());

  // $XDG_DATA_HOME/Varno/vault-audit.jsonl.
  static std::filesystem::path defaultFile();

  const std::filesystem::path& fileURL() const { return fileURL_; }
  // Newest first.
  const std::vector<VaultAccessEvent>& events() const { return events_; }
  // The events of the secret named exactly `name`, newest first.
  std::vector<VaultAccessEvent> events(const std::string& forSecret) const;

  // Appends the event to the file and puts it first in memory. A file that cannot be written
  // keeps what it holds; the event then lives in memory only.
  void record(const VaultAccessEvent& event);

  // Told after every change of events().
  ObserverList& observers() { return observers_; }

 private:
  void load();
  void append(const VaultAccessEvent& event) const;

  std::filesystem::path fileURL_;
  std::vector<VaultAccessEvent> events_;
  ObserverList observers_;
};

}  // namespace varno
