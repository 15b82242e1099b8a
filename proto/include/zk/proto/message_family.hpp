// The family of a session message: what part of the session it belongs to. Each message names
// its family beside its name, so routing asks the family instead of listing wire tags.
#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <utility>
#include <variant>

namespace zk::proto {

enum class MessageFamily {
  // The person's pointer and keys, and letting go of them.
  Input,
  // Keys the computer itself handles: the secure attention sequence, the key remapper's rules.
  SystemKeys,
  Clipboard,
  File,
  Chat,
  // The picture: displays, quality, frames and their acknowledgements.
  Video,
  Sound,
  Terminal,
  // Marks drawn over the picture.
  Drawing,
  // Who may do what: control, file access, the questions asked of the person at the host.
  Control,
  // The session's own upkeep: facts, notices, pings.
  Session,
};

template <class Message>
concept HasFamily = requires {
  { Message::kFamily } -> std::convertible_to<MessageFamily>;
};

template <class Messages>
inline constexpr bool kEveryMessageHasAFamily = false;
template <class... Message>
inline constexpr bool kEveryMessageHasAFamily<std::variant<Message...>> = (HasFamily<Message> &&
                                                                           ...);

// The family of each alternative, by variant index.
template <class Messages>
inline constexpr auto kFamilies = []<std::size_t... I>(std::index_sequence<I...>) {
  return std::array<MessageFamily, sizeof...(I)>{
      std::variant_alternative_t<I, Messages>::kFamily...};
}
(std::make_index_sequence<std::variant_size_v<Messages>>{});

template <class Messages>
constexpr MessageFamily family_of(const Messages& message) {
  return kFamilies<Messages>[message.index()];
}

}  // namespace zk::proto
