#pragma once

#include <memory>
#include <mutex>
#include <utility>

#include "QuorlMCPStore/Records/RouterConfig.hpp"

namespace varno {

// A value made from one configuration of router_config.json, kept while the configuration stays
// the same: the same snapshot (routerConfigSnapshot hands out one object while the file is
// unchanged), or an equal one (a file read again before its stamp settled gives a new, equal
// snapshot). Safe to use from several threads; the value is made unlocked.
template <typename Value>
class PerConfiguration {
 public:
  // The value for `config`, made by `make(const RouterConfig&)` when the kept one is of another
  // configuration.
  template <typename Make>
  std::shared_ptr<const Value> get(const std::shared_ptr<const RouterConfig>& config, Make&& make) {
    {
      std::lock_guard lock(mutex_);
      if (source_ && (source_ == config || *source_ == *config)) {
        source_ = config;  // the next look-up is a pointer's
        return value_;
      }
    }
    auto value = std::make_shared<const Value>(std::forward<Make>(make)(*config));
    std::lock_guard lock(mutex_);
    source_ = config;
    value_ = value;
    return value;
  }

 private:
  std::mutex mutex_;
  // Held, so no later configuration can take its address and pass for it.
  std::shared_ptr<const RouterConfig> source_;
  std::shared_ptr<const Value> value_;
};

}  // namespace varno
