#include "zk/testsupport/heap_usage.hpp"

#include <malloc.h>

#include <cstddef>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZK_HEAP_FROM_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define ZK_HEAP_FROM_SANITIZER 1
#endif

#ifdef ZK_HEAP_FROM_SANITIZER
// The sanitizer runtime's own count and hooks (sanitizer/allocator_interface.h, which g++ does
// not ship).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*,
                                                                  std::size_t),
                                                         void (*)(const volatile void*));

namespace {
thread_local std::size_t t_allocations = 0;
void count_allocation(const volatile void*, std::size_t) {
  ++t_allocations;
}
void ignore_free(const volatile void*) {}
}  // namespace
#endif

namespace zk::testsupport {

std::size_t live_heap_bytes() {
#ifdef ZK_HEAP_FROM_SANITIZER
  return __sanitizer_get_current_allocated_bytes();
#else
  const struct mallinfo2 info = ::mallinfo2();
  return info.uordblks + info.hblkhd;
#endif
}

std::optional<std::size_t> allocations_on_this_thread() {
#ifdef ZK_HEAP_FROM_SANITIZER
  static const bool hooked =
      __sanitizer_install_malloc_and_free_hooks(count_allocation, ignore_free) != 0;
  if (hooked) return t_allocations;
#endif
  return std::nullopt;
}

}  // namespace zk::testsupport
