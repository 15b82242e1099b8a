// The box a chat message is typed into: several lines, wrapped at the box's width, Enter without
// Shift asks to send instead of breaking the line, and a hint drawn while it is empty and not
// being edited. The draft is the person's text as typed, every character kept: the toolkit holds
// it in its own form (characters beyond U+FFFF as stand-ins, line feeds where it wraps).
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <imgui.h>

namespace zorvik::gui::chat {

// What of a draft goes out when the person asks to send it; none keeps the draft in the box.
using TakeDraft = std::function<std::optional<std::string>(std::string_view draft)>;

struct MessageBox {
  // Sent by Enter in this frame; the box was emptied.
  std::optional<std::string> sent;
  // The box has the keyboard focus.
  bool active = false;
  // Lines shown, wrapped ones counted.
  std::size_t lines = 1;
};

MessageBox message_box(const char* id, std::string& draft, ImVec2 size, const std::string& hint,
                       const TakeDraft& take);

}  // namespace zorvik::gui::chat
