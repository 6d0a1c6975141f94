/*
 * Changes environment variables and undoes the changes on destruction. Both set and unset call
 * keep before they touch a variable, and keep records only the first value it sees, so the
 * destructor returns to the state before the first change, however many followed.
 */
#include "VarnoTestSupport/ScopedEnvironment.hpp"

#include <cstdlib>
#include <ctime>

namespace varno::testing {

ScopedEnvironment::~ScopedEnvironment() {
  for (const auto& [name, value] : saved_) {
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
  if (saved_.count("TZ")) ::tzset();
}

void ScopedEnvironment::set(const std::string& name, const std::string& value) {
  keep(name);
  ::setenv(name.c_str(), value.c_str(), 1);
  if (name == "TZ") ::tzset();
}

void ScopedEnvironment::unset(const std::string& name) {
  keep(name);
  ::unsetenv(name.c_str());
  if (name == "TZ") ::tzset();
}

void ScopedEnvironment::assign(const std::string& name, const std::optional<std::string>& value) {
  if (value) {
    set(name, *value);
  } else {
    unset(name);
  }
}

void ScopedEnvironment::keep(const std::string& name) {
  if (saved_.count(name)) return;
  const char* old = std::getenv(name.c_str());
  // nullopt records that the variable was absent, so the destructor removes it instead of leaving
  // it empty.
  saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
}

}  // namespace varno::testing
