#pragma once

#include <map>
#include <string>

namespace varno {

// Why the vault gave no value for each secret asked for on this thread while an instance lives
// (the broker said "denied" and its reason, "absent", no broker answered at all…), so the text
// that names the unresolved references can name each one's cause. Instances nest: the inner one
// collects until it ends, then the outer one goes on.
class VaultRefusals {
 public:
  VaultRefusals();
  ~VaultRefusals();
  VaultRefusals(const VaultRefusals&) = delete;
  VaultRefusals& operator=(const VaultRefusals&) = delete;

  // Keeps the cause of the refusal of NAME in the innermost instance of this thread (the latest
  // for a name asked twice); nothing without one.
  static void record(const std::string& name, std::string cause);

  // By secret name.
  const std::map<std::string, std::string>& causes() const { return causes_; }

 private:
  VaultRefusals* outer_;
  std::map<std::string, std::string> causes_;
};

}  // namespace varno
