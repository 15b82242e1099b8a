// The share screen's card: this computer's ID and password, the name shown in chat, and the
// link to the relay.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "layout.hpp"
#include "zk/base/log.hpp"
#include "zk/base/unicode_space.hpp"
#include "zk/proto/device_id.hpp"
#include "zorvik/gui/session_bar/bar_rules.hpp"
#include "zorvik/gui/support/support_app.hpp"
#include "zorvik/gui/theme.hpp"
#include "zorvik/gui/tweaks_lookup.hpp"

namespace zorvik::gui::support {

namespace {

constexpr std::string_view kTarget = "zorvik::gui::support";
// The device agent's server states that are no step towards the relay.
constexpr std::string_view kOfflineNobodySignedIn = "offline while the login screen shows";
constexpr std::string_view kWaitingForDesktop = "waiting for the login screen";
constexpr std::string_view kOfflinePrefix = "offline: ";
// A reason from the network, as long as the card shows it.
constexpr std::size_t kShownReason = 300;

// Upper case, in groups of three joined by single spaces.
std::string code_display(std::string_view code) {
  std::string out;
  for (std::size_t i = 0; i < code.size(); ++i) {
    if (i > 0 && i % 3 == 0) out += ' ';
    out += static_cast<char>(std::toupper(static_cast<unsigned char>(code[i])));
  }
  return out;
}

void id_row(shell::GuiContext& ctx, const Palette& palette, const host::HostStatus& status) {
  ImFont* font = layout::mono_font(ctx, layout::kIdPoints);
  if (!status.numeric_id) {
    layout::text(font, "\xE2\x80\x94 \xE2\x80\x94 \xE2\x80\x94", &palette.muted);
    return;
  }
  const std::string shown = zk::proto::format_device_id(*status.numeric_id);
  ImGui::PushFont(font);
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(shown.c_str());
  ImGui::PopFont();
  ImGui::SameLine();
  if (layout::button(ctx, tweaks::text("Copy") + "##id")) {
    std::string bare = shown;
    std::erase(bare, ' ');
    ImGui::SetClipboardText(bare.c_str());
  }
}

void password_row(shell::GuiContext& ctx, const host::HostStatus& status, host::Host& host) {
  ImGui::PushFont(layout::mono_font(ctx, layout::kPasswordPoints));
  ImGui::TextUnformatted(code_display(status.otp).c_str());
  ImGui::PopFont();
  ImGui::SameLine();
  if (layout::button(ctx, "\xE2\x9F\xB3##new-password")) host.new_password();
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tweaks::text("New password").c_str());
  ImGui::SameLine();
  if (layout::button(ctx, tweaks::text("Copy") + "##password"))
    ImGui::SetClipboardText(status.otp.c_str());
}

// Keeps the text to `kNameCharacters` characters as it is typed.
int limit_characters(ImGuiInputTextCallbackData* data) {
  int characters = 0;
  for (int i = 0; i < data->BufTextLen; ++i) {
    if ((static_cast<unsigned char>(data->Buf[i]) & 0xC0) != 0x80 &&
        ++characters > kNameCharacters) {
      data->DeleteChars(i, data->BufTextLen - i);
      break;
    }
  }
  return 0;
}

// The name goes into the program's settings and is saved at once, with all else they hold.
void name_field(ShareState& share, float width) {
  char* buffer = share.name_edit.data();
  const std::size_t capacity = share.name_edit.size();
  ImGui::SetNextItemWidth(width);
  const std::string hint = tweaks::text("shown to the person helping you, in chat");
  // The field keeps its own text while it is edited; otherwise it shows the settings' name.
  if (ImGui::GetActiveID() != ImGui::GetID("##your-name")) {
    const std::string current =
        share.host->with_config([](const settings::Config& config) { return config.chat_name; });
    share.name_edit.fill('\0');
    std::strncpy(buffer, current.c_str(), capacity - 1);
  }
  ImGui::InputTextWithHint("##your-name", hint.c_str(), buffer, capacity,
                           ImGuiInputTextFlags_CallbackEdit, limit_characters);
  if (!ImGui::IsItemDeactivated()) return;
  if (auto saved = save_chat_name(*share.host, buffer); !saved) {
    zk::log::warn(kTarget, "cannot save the support app's settings: {}",
                  saved.error().chained_text());
  }
}

void spinner_row(shell::GuiContext& ctx, const std::string& text) {
  const float t = static_cast<float>(ctx.input_time());
  const float r = ctx.style().interact_height * 0.5F - 2.0F;
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const ImVec2 centre(at.x + r + 1.0F, at.y + ctx.style().interact_height * 0.5F);
  ImGui::GetWindowDrawList()->PathArcTo(centre, r, t * 6.0F, t * 6.0F + 4.5F, 16);
  ImGui::GetWindowDrawList()->PathStroke(shell::to_imgui_colour(tweaks::current()->colors.mint_500),
                                         0, 2.0F);
  ImGui::Dummy(ImVec2(2.0F * r + 2.0F, ctx.style().interact_height));
  ImGui::SameLine();
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(text.c_str());
  ctx.request_repaint_after(std::chrono::milliseconds(50));
}

void relay_line(shell::GuiContext& ctx, const Palette& palette, const host::HostStatus& status,
                ShareCardView& view) {
  RelayState state;
  {
    std::lock_guard lock(view.share.relay_state->mutex);
    state = view.share.relay_state->state;
  }
  const RelayLine line = relay_line_of(state, status);
  switch (line.look) {
    case RelayLine::Look::Spinner:
      spinner_row(ctx, line.text);
      break;
    case RelayLine::Look::Dot:
    case RelayLine::Look::LitDot:
      theme::status_dot(ctx, line.look == RelayLine::Look::LitDot);
      ImGui::SameLine();
      ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x);
      ImGui::TextUnformatted(line.text.c_str());
      ImGui::PopTextWrapPos();
      break;
    case RelayLine::Look::Failure: {
      const Colour danger = tweaks::current()->colors.danger;
      layout::text(ctx.font(shell::TextStyle::Body), line.text, &danger);
      break;
    }
  }
  if (line.detail) layout::muted(ctx, palette, *line.detail);
  if (line.try_again) view.try_again = layout::button(ctx, tweaks::text("Try again"));
}

}  // namespace

zk::Status save_chat_name(host::Host& host, std::string_view typed) {
  const std::string name(zk::base::trim_unicode_space(typed));
  zk::Status saved =
      host.settings().update([&](settings::Config& config) { config.chat_name = name; });
  if (saved) host.announce_chat_name();
  return saved;
}

std::string relay_status_text(const host::HostStatus& status) {
  const std::string_view state = status.server_state;
  if (state == "online") {
    if (!status.sessions.empty())
      return tweaks::text("Connected: the person helping you can see this computer.");
    return tweaks::text("Ready: waiting for the person helping you to connect.");
  }
  // What the link waits for or why it is down, not an endless "Connecting".
  if (state == kOfflineNobodySignedIn) {
    return tweaks::text(
        "Not on the Zorvik relay: the system says nobody is signed in at this computer, and "
        "connections at its login screen are switched off.");
  }
  if (state == kWaitingForDesktop) {
    return tweaks::text(
        "Not on the Zorvik relay: someone is signed in at this computer, and the relay is left "
        "to their own Zorvik Support.");
  }
  if (state.starts_with(kOfflinePrefix)) {
    return fill_placeholders(
        tweaks::text("Cannot reach the Zorvik relay: {}. Trying again shortly."),
        session_bar::shown_name(state.substr(kOfflinePrefix.size()), kShownReason));
  }
  return tweaks::text("Connecting to the Zorvik relay\xE2\x80\xA6");
}

RelayLine relay_line_of(const RelayState& state, const host::HostStatus& status) {
  RelayLine line;
  const auto* failed = std::get_if<relay_states::Failed>(&state);
  if (!status.sessions.empty()) {
    // Someone is connected, by whatever road: the relay's trouble is no failure of theirs.
    line.look = RelayLine::Look::LitDot;
    line.text = tweaks::text("Connected: the person helping you can see this computer.");
    if (failed) {
      line.detail = fill_placeholders(
          tweaks::text(
              "The Zorvik relay cannot be reached ({}); this connection does not need it."),
          session_bar::shown_name(failed->text, kShownReason));
      line.try_again = true;
    }
    return line;
  }
  if (std::holds_alternative<relay_states::Connecting>(state)) {
    line.look = RelayLine::Look::Spinner;
    line.text = tweaks::text("Connecting to the Zorvik relay\xE2\x80\xA6");
  } else if (failed) {
    line.look = RelayLine::Look::Failure;
    line.text = fmt::format("Cannot reach the Zorvik relay: {}",
                            session_bar::shown_name(failed->text, kShownReason));
    line.try_again = true;
  } else {
    line.look = status.server_state == "online" ? RelayLine::Look::LitDot : RelayLine::Look::Dot;
    line.text = relay_status_text(status);
  }
  return line;
}

void share_card(shell::GuiContext& ctx, const Palette& palette, ShareCardView& view, float width) {
  layout::muted(ctx, palette, tweaks::text("Your ID"));
  id_row(ctx, palette, view.status);
  layout::space(10.0F);
  layout::muted(ctx, palette, tweaks::text("Password"));
  password_row(ctx, view.status, *view.share.host);
  layout::space(10.0F);
  layout::muted(ctx, palette, tweaks::text("Your name"));
  name_field(view.share, width);
  layout::space(10.0F);
  relay_line(ctx, palette, view.status, view);
}

}  // namespace zorvik::gui::support
