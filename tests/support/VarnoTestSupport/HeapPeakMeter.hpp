#pragma once

#include <atomic>
#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
extern "C" {
// The sanitizer runtime's allocator interface (its header does not come with the compiler).
int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*,
                                                                  std::size_t),
                                              void (*free_hook)(const volatile void*));
std::size_t __sanitizer_get_allocated_size(const volatile void* pointer);
}
#endif

namespace varno::testing {

// The most heap a stretch of code held at once, above what was held when it began, counted from
// every allocation and release in the process (so nothing else may run meanwhile). It needs the
// sanitizer build's allocator hooks: without them available() is false. Resident memory would
// not do: the sanitizer keeps freed memory back for a while.
class HeapPeakMeter {
 public:
  static bool available() {
#if defined(__SANITIZE_ADDRESS__)
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(allocated, freed) != 0;
    return installed;
#else
    return false;
#endif
  }

  // From now on, peak() and held() count from what is held now.
  static void start() {
    const long long now = live().load();
    base() = now;
    peakLive().store(now);
  }
  // The most held at once since start(), and what is held now, above what start() found.
  static long long peak() { return peakLive().load() - base(); }
  static long long held() { return live().load() - base(); }

 private:
  static std::atomic<long long>& live() {
    static std::atomic<long long> bytes{0};
    return bytes;
  }
  static std::atomic<long long>& peakLive() {
    static std::atomic<long long> bytes{0};
    return bytes;
  }
  static long long& base() {
    static long long bytes = 0;
    return bytes;
  }

#if defined(__SANITIZE_ADDRESS__)
  static void allocated(const volatile void*, std::size_t size) {
    const long long now =
        live().fetch_add(static_cast<long long>(size)) + static_cast<long long>(size);
    long long peak = peakLive().load();
    while (now > peak && !peakLive().compare_exchange_weak(peak, now)) {
    }
  }
  static void freed(const volatile void* pointer) {
    if (pointer != nullptr) {
      live().fetch_sub(static_cast<long long>(__sanitizer_get_allocated_size(pointer)));
    }
  }
#endif
};

}  // namespace varno::testing
