// How much one session message may cost the side that receives it, in one place. The channel
// joins the encrypted chunks of a message up to its side's receive limit, every chunk counted
// with its framing, and the decoder builds at most its side's budget of lists, texts and byte
// strings from the joined bytes, so a message of small list elements cannot cost many times its
// own size.
#pragma once

#include <cstddef>

namespace zk::proto {

inline constexpr std::size_t kMiB = 1024 * 1024;

// The largest message the secure channel joins.
inline constexpr std::size_t kMaxMessage = 268435456;
// A host takes messages of at most this much from a controller: nothing a controller sends is
// near it (clipboard pieces are 256 KiB, file pieces 64 KiB, chat pictures under 1 MiB).
inline constexpr std::size_t kHostReceiveLimit = 64 * kMiB;
inline constexpr std::size_t kControllerReceiveLimit = kMaxMessage;

// What decoding one received message may allocate, on each side.
inline constexpr std::size_t kHostDecodeBudget = 64 * kMiB;
inline constexpr std::size_t kControllerDecodeBudget = 256 * kMiB;

}  // namespace zk::proto
