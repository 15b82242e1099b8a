// How much heap the process holds, for tests that show memory stays bounded. Under
// AddressSanitizer the allocator's own count is used: freed blocks sit in its quarantine for a
// while, so the resident size would not tell.
#pragma once

#include <cstddef>
#include <optional>

namespace zk::testsupport {

// Bytes of heap blocks currently allocated and not yet freed.
std::size_t live_heap_bytes();

// Heap blocks this thread has allocated since it first asked, where the sanitizer runtime
// counts them; none elsewhere.
std::optional<std::size_t> allocations_on_this_thread();

}  // namespace zk::testsupport
