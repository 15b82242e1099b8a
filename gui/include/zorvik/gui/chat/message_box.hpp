// The box a chat message is typed into: several lines, Enter without Shift asks to send instead
// of breaking the line, and a hint drawn while it is empty and not being edited.
#pragma once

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
};

MessageBox message_box(const char* id, std::string& draft, ImVec2 size, const std::string& hint,
                       const TakeDraft& take);

}  // namespace zorvik::gui::chat
