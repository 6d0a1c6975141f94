#pragma once

#include <map>
#include <optional>
#include <string>

namespace varno::testing {

// Sets environment variables for one test and puts the old values back when it goes away. A
// change of TZ takes effect at once (tzset), and so does putting it back.
class ScopedEnvironment {
 public:
  ScopedEnvironment() = default;
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
  ~ScopedEnvironment();

  void set(const std::string& name, const std::string& value);
  void unset(const std::string& name);
  // Sets the variable, or removes it for nullopt.
  void assign(const std::string& name, const std::optional<std::string>& value);
  // Puts `name` back as it is now when the object goes away, whatever the test does to it.
  void keep(const std::string& name);

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

// One variable set (or removed, for nullopt) for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const std::string& name, const std::optional<std::string>& value) {
    environment_.assign(name, value);
  }

 private:
  ScopedEnvironment environment_;
};

}  // namespace varno::testing
