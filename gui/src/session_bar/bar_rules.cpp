#include "zorvik/gui/session_bar/bar_rules.hpp"

#include <algorithm>
#include <cmath>

#include "fmt/format.h"
#include "zk/base/utf8.hpp"

namespace zorvik::gui::session_bar {

namespace {

// Byte offsets of the first `count` scalar values; the whole text when it has fewer.
std::size_t prefix_bytes(std::string_view text, std::size_t count, std::size_t& scalars) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  std::size_t at = 0;
  scalars = 0;
  while (p + at < end && scalars < count) {
    const std::size_t n = std::max<std::size_t>(1, zk::base::utf8_sequence_length(p + at, end));
    at += n;
    ++scalars;
  }
  return std::min(at, text.size());
}

std::size_t scalar_count(std::string_view text) {
  std::size_t n = 0;
  prefix_bytes(text, text.size() + 1, n);
  return n;
}

}  // namespace

std::string shorten(std::string_view text, std::size_t max) {
  max = std::max<std::size_t>(max, 1);
  if (scalar_count(text) <= max) return std::string(text);
  std::size_t kept = 0;
  std::string out(text.substr(0, prefix_bytes(text, max - 1, kept)));
  out += "\u2026";
  return out;
}

std::string shown_name(std::string_view name, std::size_t max) {
  // Cut first: a 10 KB name is not walked whole for every frame's label.
  std::size_t kept = 0;
  std::string out(name.substr(0, prefix_bytes(name, max + 1, kept)));
  for (char& c : out) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) c = ' ';
  }
  // C1 controls (U+0080..U+009F) are two bytes, C2 80..9F: both become spaces.
  for (std::size_t i = 0; i + 1 < out.size(); ++i) {
    if (static_cast<unsigned char>(out[i]) == 0xC2 &&
        static_cast<unsigned char>(out[i + 1]) >= 0x80 &&
        static_cast<unsigned char>(out[i + 1]) <= 0x9F) {
      out.replace(i, 2, " ");
    }
  }
  return shorten(out, max);
}

Role role_of(std::string_view level) {
  if (level == "control" || level == "manage") return {"controls", true, false};
  if (level == "files") return {"copies files", false, true};
  return {"watches", false, false};
}

QuestionTexts question_texts(const host::ControlQuestion& question) {
  if (question.files)
    return {"{} asks to copy files to and from this computer.", "Allow file access"};
  if (question.clipboard)
    return {"{} asks to use this computer's clipboard.", "Share the clipboard"};
  return {"{} asks to control this computer.", "Allow control"};
}

std::string folded_label(const host::HostStatus& status) {
  if (status.sessions.size() == 1) {
    return fmt::format("    {}     ", shown_name(status.sessions.front().peer, 28));
  }
  return fmt::format("    {} people connected     ", status.sessions.size());
}

std::size_t unread_lines(const host::HostStatus& status, bool chat_open,
                         std::optional<std::uint64_t>& last_seen) {
  std::uint64_t newest = 0;
  for (const auto& line : status.chat) {
    if (!line.mine) newest = std::max(newest, line.seq);
  }
  if (!last_seen || chat_open) last_seen = newest;
  std::size_t unread = 0;
  for (const auto& line : status.chat) {
    if (!line.mine && !line.note && line.seq > *last_seen) ++unread;
  }
  return unread;
}

bool nobody_left(Presence& presence, bool someone_listed, Instant now) {
  if (someone_listed) {
    presence.seen_someone = true;
    presence.empty_since.reset();
    return false;
  }
  if (!presence.empty_since) presence.empty_since = now;
  if (presence.seen_someone && now - *presence.empty_since > kEmptyGrace) return true;
  return now - presence.started > kNobodyAtAll;
}

Area primary_display_rect(std::optional<float> native_pixels_per_point,
                          const zk::Result<std::vector<zk::media::Rect>>& monitors,
                          std::optional<std::array<float, 2>> monitor_size) {
  const float scale = native_pixels_per_point ? std::max(*native_pixels_per_point, 0.25F) : 1.0F;
  if (monitors && !monitors->empty()) {
    const auto& list = *monitors;
    auto chosen = std::find_if(list.begin(), list.end(), [](const zk::media::Rect& r) {
      return r.x <= 0 && r.y <= 0 && std::int64_t{r.x} + r.width > 0 &&
             std::int64_t{r.y} + r.height > 0;
    });
    const zk::media::Rect& r = chosen == list.end() ? list.front() : *chosen;
    return {static_cast<float>(r.x) / scale, static_cast<float>(r.y) / scale,
            static_cast<float>(std::int64_t{r.x} + r.width) / scale,
            static_cast<float>(std::int64_t{r.y} + r.height) / scale};
  }
  if (monitor_size) return {0, 0, (*monitor_size)[0], (*monitor_size)[1]};
  return {0, 0, 1920, 1080};
}

std::array<float, 2> window_size_for(const Area& bar, bool popup_open) {
  float width = bar.width() + 4;
  float height = bar.height() + 2;
  if (popup_open) height = std::max(height, 480.0F);
  return {std::ceil(width), std::ceil(height)};
}

Placement place_on(const Area& display, std::array<float, 2> size, std::optional<float> centre_x,
                   float pixels_per_point) {
  const float half = size[0] / 2;
  const float lo = display.left + half;
  const float hi = std::max(display.right - half, lo);
  const float centre = centre_x ? *centre_x : (display.left + display.right) / 2;
  return {size, {std::clamp(centre, lo, hi) - half, display.top - 1 / pixels_per_point}};
}

float dropped_centre(const Area& display, const Area& window) {
  const float half = window.width() / 2;
  const float lo = display.left + half;
  const float hi = std::max(display.right - half, lo);
  return std::clamp((window.left + window.right) / 2, lo, hi);
}

bool drag_goes_on(WindowDrag& drag, std::optional<std::array<float, 2>> pos, bool button_down,
                  Instant now) {
  if (pos != drag.last_pos) {
    drag.last_pos = pos;
    drag.last_move = now;
    return true;
  }
  if (now - drag.started < kDragSettle) return true;
  if (now - drag.last_move < kDragStill) return true;
  return button_down &&
         std::chrono::duration_cast<std::chrono::seconds>(now - drag.last_move) < kDragLostRelease;
}

}  // namespace zorvik::gui::session_bar
