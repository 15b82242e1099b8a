// What the support window does in every frame: the host's events, the permission question, the
// header, the promotion and central panels, the toast and the session windows.
#include <imgui.h>

#include <algorithm>

#include "layout.hpp"
#include "zorvik/gui/shell/root_area.hpp"
#include "zorvik/gui/support/support_app.hpp"
#include "zorvik/gui/theme.hpp"
#include "zorvik/gui/tweaks_lookup.hpp"

namespace zorvik::gui::support {

namespace {

constexpr auto kToastLife = std::chrono::seconds(4);
constexpr auto kHalfSecond = std::chrono::milliseconds(500);
constexpr float kPromoWidth = 260.0F;

// Behind every window: the central panel is a window of its own below the root.
void fill(ImVec2 min, ImVec2 max, Colour colour) {
  ImGui::GetBackgroundDrawList()->AddRectFilled(min, max, shell::to_imgui_colour(colour));
}

}  // namespace

void SupportApp::drain_host_events(shell::GuiContext& ctx) {
  if (!share) return;
  std::optional<std::string> newest_toast;
  while (auto event = share->events.try_pop()) {
    std::visit(
        [&](const auto& e) {
          using E = std::decay_t<decltype(e)>;
          if constexpr (std::is_same_v<E, host::events::Chat>) {
            share->chat.push_back(host::ChatLine{0, 0, e.peer, e.text, false, std::nullopt, false});
            if (settings_view->chat_sound && chime) chime();
          } else if constexpr (std::is_same_v<E, host::events::Note>) {
            share->chat.push_back(host::ChatLine{0, 0, "", e.text, false, std::nullopt, true});
          } else if constexpr (std::is_same_v<E, host::events::Connected>) {
            newest_toast = fill_placeholders(tweaks::text("{} connected to this computer"), e.peer);
          } else if constexpr (std::is_same_v<E, host::events::Disconnected>) {
            newest_toast = fill_placeholders(tweaks::text("{} disconnected"), e.peer);
          } else if constexpr (std::is_same_v<E, host::events::Question>) {
            // The question itself shows below; the chime tells a person looking elsewhere.
            if (settings_view->chat_sound && chime) chime();
          }
        },
        *event);
  }
  if (newest_toast) set_toast(std::move(*newest_toast), ctx.now());
}

void SupportApp::question_window(shell::GuiContext& ctx) {
  if (!share) return;
  const auto questions = share->host->pending_questions();
  if (questions.empty()) return;
  const host::ControlQuestion& q = questions.front();
  const QuestionTexts texts = question_texts(q);
  const std::string title = texts.title + "###control-question" + std::to_string(q.id);
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(
      ImVec2(viewport->Pos.x + viewport->Size.x * 0.5F, viewport->Pos.y + viewport->Size.y * 0.5F),
      ImGuiCond_Always, ImVec2(0.5F, 0.5F));
  std::optional<bool> answer;
  ImGui::Begin(title.c_str(), nullptr,
               ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoResize |
                   ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings);
  question_window_body(ctx, texts.asker_line, texts.detail, texts.allow_label, answer);
  ImGui::End();
  if (answer) share->host->answer_question(q.id, *answer, host::AnsweredBy::local());
  ctx.request_repaint_after(kHalfSecond);
}

void SupportApp::promo_panel(shell::GuiContext& ctx, const Palette& palette, float top,
                             float bottom) {
  std::vector<zk::client::Promo> shown;
  {
    std::lock_guard lock(promotions->mutex);
    if (promotions->entries.size() != promo_textures.size()) {
      promo_textures.clear();
      for (std::size_t i = 0; i < promotions->entries.size(); ++i) {
        const auto& picture = promotions->entries[i].picture;
        promo_textures.push_back(
            picture ? std::optional(ctx.load_texture("promo" + std::to_string(i), *picture, true))
                    : std::nullopt);
      }
    }
    for (const auto& entry : promotions->entries)
      shown.push_back(entry.promo);
  }
  if (shown.empty()) return;
  const auto since = std::max(ctx.now() - started, std::chrono::steady_clock::duration::zero());
  const auto index = static_cast<std::size_t>(
      std::chrono::duration_cast<std::chrono::seconds>(since).count() / 30 % shown.size());
  const zk::client::Promo& promo = shown[index];

  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  const float left = viewport->Pos.x + viewport->Size.x - kPromoWidth;
  ImGui::SetCursorScreenPos(ImVec2(left, top + 20.0F));
  ImGui::BeginGroup();
  {
    layout::Card card(ctx, palette, palette.card,
                      kPromoWidth - 20.0F - 2.0F * tweaks::current()->cards.margin);
    promo_box(ctx, palette.muted, promo_textures, index, promo, card.width());
    card.end();
    if (promo.url && ImGui::IsMouseHoveringRect(card.min(), card.max())) {
      ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
      if (ImGui::IsMouseClicked(ImGuiMouseButton_Left) && openable_link(*promo.url))
        env.open_link(*promo.url);
    }
  }
  ImGui::EndGroup();
  (void)bottom;
  ctx.request_repaint_after(std::chrono::seconds(30));
}

void SupportApp::show_toast(shell::GuiContext& ctx) {
  if (!toast) return;
  const auto now = ctx.now();
  if (now >= toast->second && now - toast->second >= kToastLife) {
    toast.reset();
    return;
  }
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(
      ImVec2(viewport->Pos.x + viewport->Size.x * 0.5F, viewport->Pos.y + viewport->Size.y - 24.0F),
      ImGuiCond_Always, ImVec2(0.5F, 1.0F));
  ImGui::PushStyleColor(ImGuiCol_WindowBg,
                        shell::to_imgui_colour(tweaks::current()->colors.forest_900));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 8.0F);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(16.0F, 10.0F));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0F);
  ImGui::Begin("##toast", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize |
                   ImGuiWindowFlags_NoInputs | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav);
  // Inside the window, 24 points clear of each side, less its own margins.
  toast_label(ctx, toast->first, viewport->Size.x - 2.0F * 24.0F - 2.0F * 16.0F);
  ImGui::End();
  ImGui::PopStyleVar(3);
  ImGui::PopStyleColor();
  ctx.request_repaint_after(kHalfSecond);
}

void SupportApp::update(shell::GuiContext& ctx) {
  const Tweaks& doc = *tweaks::current();
  const Palette& palette = dark ? doc.dark : doc.light;
  if (!drawn_) {
    drawn_ = true;
    if (toast) toast->second = ctx.now();
  }
  drain_host_events(ctx);
  theme::apply_minimum_text_size(ctx.style(), doc);

  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  const ImVec2 origin = viewport->Pos;
  const ImVec2 size = viewport->Size;
  float header_bottom = 0.0F;
  bool has_promo = false;
  {
    std::lock_guard lock(promotions->mutex);
    has_promo = !promotions->entries.empty();
  }
  {
    // The root takes no input, so that the central panel below it gets the pointer.
    shell::RootArea root("##support", std::nullopt, ImGuiWindowFlags_NoInputs);
    // Header: the sidebar colour, 20 points left and right, 12 above and below the row.
    ImGui::SetCursorScreenPos(ImVec2(origin.x + 20.0F, origin.y + 12.0F));
    header_row(ctx, logo_texture);
    header_bottom = ImGui::GetCursorScreenPos().y + 12.0F;
    fill(origin, ImVec2(origin.x + size.x, header_bottom), palette.sidebar);
    fill(ImVec2(origin.x, header_bottom), ImVec2(origin.x + size.x, origin.y + size.y), palette.bg);
    if (has_promo) promo_panel(ctx, palette, header_bottom, origin.y + size.y);
  }

  // The central panel: a scroll area below the header, left of the promotions, with its scroll
  // bar when the screen is taller than the window.
  const float central_width = size.x - (has_promo ? kPromoWidth : 0.0F);
  ImGui::SetNextWindowPos(ImVec2(origin.x, header_bottom));
  ImGui::SetNextWindowSize(ImVec2(central_width, origin.y + size.y - header_bottom));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(28.0F, 20.0F));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0F);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0F);
  ImGui::Begin("##central", nullptr,
               ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                   ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoMove |
                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBackground |
                   ImGuiWindowFlags_NoBringToFrontOnFocus);
  ImGui::PopStyleVar(3);
  support_screen_router(*this, ctx);
  ImGui::End();

  question_window(ctx);
  show_toast(ctx);

  // Session windows: the closed ones go, the others stay open for this frame.
  std::erase_if(windows, [](const std::shared_ptr<viewer::SharedWindow>& w) {
    std::lock_guard lock(w->mutex);
    return !w->window.is_open();
  });
  for (const auto& w : windows)
    viewer::SessionWindow::show_viewport(w, ctx);
  // What the host or a session window changed (a macro to keep, an event) is seen within a
  // second on every screen: neither asks this window for a frame.
  ctx.request_repaint_after(std::chrono::seconds(1));
}

}  // namespace zorvik::gui::support
