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
// The sanitizer runtime's own count (sanitizer/allocator_interface.h, which g++ does not ship).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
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

}  // namespace zk::testsupport
