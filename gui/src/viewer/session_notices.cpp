// The notices over the picture or the terminal: a few at once, repeats folded, each cut to a
// length the toolkit can draw in one call (it aborts past 16-bit vertex indices).
#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

#include <fmt/format.h>

#include "zk/base/utf8.hpp"
#include "zorvik/gui/tweaks_lookup.hpp"
#include "zorvik/gui/viewer/session_window.hpp"
#include "zorvik/gui/widgets/symbols.hpp"

namespace zorvik::gui::viewer {

namespace {

constexpr std::size_t kShownNotices = 3;
// About ten lines at the narrowest.
constexpr std::size_t kMostNoticeChars = 600;

// 199999 as "199,999".
std::string grouped(std::size_t n) {
  std::string digits = std::to_string(n);
  for (std::size_t at = digits.size(); at > 3; at -= 3)
    digits.insert(at - 3, ",");
  return digits;
}

}  // namespace

void SessionWindow::add_notice(std::string text) {
  add_notice(std::move(text), std::chrono::seconds(10));
}

void SessionWindow::add_notice(std::string text, std::chrono::milliseconds lifetime) {
  text = zk::base::cut_utf8_chars(std::move(text), kMostNoticeChars);
  const Instant now = clock();
  for (TimedNotice& shown : notices_) {
    if (shown.text != text) continue;
    ++shown.more;
    shown.shown_at = now;
    shown.lifetime = std::max(shown.lifetime, lifetime);
    return;
  }
  notices_.push_back(TimedNotice{std::move(text), now, lifetime});
  while (notices_.size() > kShownNotices) {
    notices_left_out_ += 1 + notices_.front().more;
    notices_.erase(notices_.begin());
  }
}

void SessionWindow::expire_notices() {
  const Instant now = clock();
  std::erase_if(notices_, [&](const TimedNotice& n) {
    const auto age = now > n.shown_at ? now - n.shown_at : Instant::duration::zero();
    return age >= n.lifetime;
  });
  if (notices_.empty()) notices_left_out_ = 0;
}

void SessionWindow::paint_notices(const Rect& area) const {
  if (notices_.empty()) return;
  ImDrawList* draw = ImGui::GetWindowDrawList();
  const Colour base = tweaks::current()->colors.forest_900;
  auto scale = [](std::uint8_t c) {
    return static_cast<std::uint8_t>(std::clamp(std::lround(c * 0.92), 0L, 255L));
  };
  const Colour fill{scale(base.r), scale(base.g), scale(base.b), scale(base.a)};
  const float wrap = std::max(area.width() - 60.0F, 120.0F);
  // Below the floating toolbar, which sits over the picture's top.
  float y = std::max(area.min_y, floating_toolbar_bottom_) + 12.0F;
  ImFont* font = ImGui::GetFont();
  const float size = 16.0F;
  const float centre = (area.min_x + area.max_x) / 2.0F;
  auto box = [&](const std::string& given) {
    const std::string text = widgets::display_text(given);
    const ImVec2 extent = font->CalcTextSizeA(size, FLT_MAX, wrap, text.c_str());
    const float left = centre - extent.x / 2.0F - 10.0F;
    draw->AddRectFilled(ImVec2(left, y), ImVec2(left + extent.x + 20.0F, y + extent.y + 10.0F),
                        shell::to_imgui_colour(fill), 6.0F);
    draw->AddText(font, size, ImVec2(left + 10.0F, y + 5.0F), IM_COL32_WHITE, text.c_str(), nullptr,
                  wrap);
    y += extent.y + 10.0F + 6.0F;
  };
  if (notices_left_out_ > 0)
    box(fmt::format(fmt::runtime(tweaks::text("… and {} more before these")),
                    grouped(notices_left_out_)));
  for (const auto& notice : notices_) {
    box(notice.more == 0 ? notice.text
                         : fmt::format(fmt::runtime(tweaks::text("{}\n… and {} more")), notice.text,
                                       grouped(notice.more)));
  }
}

}  // namespace zorvik::gui::viewer
