// The session bar's chat window, "Zorvik chat": a second native window drawn within the bar's
// frame while the chat is open, and what its content asks for turned into requests, dialogs and
// picture jobs.
#include <imgui.h>

#include <fmt/format.h>

#include <functional>

#include "zk/base/log.hpp"
#include "zorvik/gui/session_bar/bar_chat.hpp"
#include "zorvik/gui/session_bar/session_bar_app.hpp"
#include "zorvik/gui/tweaks_lookup.hpp"
#include "zorvik/host/util/open_in_explorer.hpp"

namespace zorvik::gui::session_bar {

namespace {

constexpr std::string_view kTarget = "zorvik::gui::session_bar";

std::uint64_t chat_viewport_id() {
  return std::hash<std::string>{}("session-bar-chat");
}

}  // namespace

void SessionBarApp::show_chat(shell::GuiContext& ctx,
                              const std::shared_ptr<const host::HostStatus>& shown) {
  const host::HostStatus& status = *shown;
  // 1. A picture made ready since the last frame goes to the host, or says why not.
  if (chat_.picture_job) {
    if (auto result = chat_.picture_job->poll()) {
      chat_.picture_job.reset();
      if (auto* picture = std::get_if<chat::PreparedPicture>(&*result)) {
        start_bar_image(parts_.executor, link_, chat_.picture_session, std::move(picture->name),
                        std::move(picture->data));
      } else {
        std::lock_guard lock(shared_->mutex);
        shared_->picture_notice = std::get<std::string>(*result);
      }
    }
  }
  // 2. Each line's picture is asked for once, looked for when the host's status is a new one.
  if (chat_.lines_seen != shown) {
    chat_.lines_seen = shown;
    for (const host::ChatLine& line : status.chat) {
      if (line.picture && chat_.requested_pictures.insert(line.seq).second)
        start_picture_fetch(parts_.executor, link_, line.seq);
    }
  }
  // 3. Fetched pictures are decoded off this thread, once each, and uploaded here; the table
  // is looked through when a picture has come into it.
  std::shared_ptr<const FetchedPictures> table;
  std::optional<std::string> notice;
  {
    std::lock_guard lock(shared_->mutex);
    table = shared_->pictures;
    notice = shared_->picture_notice;
  }
  const FetchedPictures& fetched = *table;
  if (chat_.pictures_seen != table) {
    chat_.pictures_seen = table;
    for (const auto& [seq, picture] : fetched) {
      if (!picture || chat_.picture_textures.contains(seq) || chat_.decoding.contains(seq) ||
          chat_.undecodable.contains(seq))
        continue;
      chat_.decoding.insert(seq);
      // The worker shares the bytes with the table.
      loads_.start(seq,
                   std::shared_ptr<const std::vector<std::uint8_t>>(picture, &picture->second));
    }
  }
  for (auto& [seq, decoded] : loads_.take()) {
    chat_.decoding.erase(seq);
    // Its line changes height: measured again when next drawn, in view or not.
    for (BarChatState::KeptHeight& kept : chat_.heights)
      if (kept.seq == seq) kept.seq = 0;
    const auto got = fetched.find(seq);
    if (!decoded || got == fetched.end() || !got->second) {
      if (!decoded)
        zk::log::info(kTarget, "the picture of chat line {} is not shown: {:#}", seq,
                      decoded.error());
      chat_.undecodable.insert(seq);
      continue;
    }
    chat_.picture_textures[seq] = chat::picture_texture(ctx, seq, got->second->first, *decoded);
  }

  // 5. The window, drawn in this frame.
  const auto draw = [this, shown, table, notice = std::move(notice)](shell::GuiContext& c,
                                                                     bool* open) {
    BarChatOutputs out;
    chat_entry(c, *this, chat_, *shown, *table, notice, out);
    if (open && !*open) out.close_requested = true;
    if (auto* frame = c.window(); frame && frame->close_requested()) out.close_requested = true;
    act_on_chat(out, *table);
  };
  const Area display = display_rect();
  shell::WindowFrame* frame = ctx.window();
  if (frame == nullptr) {
    // No native windows: the same content in a window inside this one.
    bool open = true;
    ImGui::SetNextWindowPos(ImVec2(display.right - 400.0F, display.top + 60.0F), ImGuiCond_Once);
    ImGui::SetNextWindowSize(ImVec2(380.0F, 460.0F), ImGuiCond_Once);
    if (ImGui::Begin(kChatTitle, &open, ImGuiWindowFlags_NoCollapse)) draw(ctx, &open);
    ImGui::End();
    if (!open) state_.chat_open = false;
    return;
  }
  shell::NativeOptions options;
  options.title = kChatTitle;
  options.app_id = kChatAppId;
  options.always_on_top = true;
  options.position = std::array{display.right - 400.0F, display.top + 60.0F};
  options.inner_size = {380.0F, 460.0F};
  options.min_inner_size = std::array{280.0F, 260.0F};
  frame->show_viewport(chat_viewport_id(), options, [this, draw](shell::GuiContext& c) {
    // A window of the bar's: no hover pop-ups, as in the bar, and above the drawing overlays.
    c.set_hover_popups(false);
    if (const shell::WindowFrame* own = c.window()) chat_window_ = own->x11_window();
    const ImGuiViewport* view = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(view->Pos);
    ImGui::SetNextWindowSize(view->Size);
    ImGui::Begin("session-bar-chat", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus);
    draw(c, nullptr);
    ImGui::End();
  });
}

void SessionBarApp::act_on_chat(const BarChatOutputs& out, const FetchedPictures& fetched) {
  // 6. A line to send.
  if (out.outgoing_message)
    start_bar_chat(parts_.executor, link_, out.outgoing_message->first,
                   out.outgoing_message->second);
  // 7. A picture to make ready; a second one in its place drops the first.
  if (out.picture_request.second == PictureRequest::PictureFile) {
    auto chosen = parts_.dialogs->open_file(tweaks::text("Send a picture"),
                                            {"Pictures", {"png", "jpg", "jpeg"}});
    if (!chosen) {
      zk::log::info(kTarget, "no file dialog: {:#}", chosen.error());
    } else if (*chosen) {
      chat_.picture_session = out.picture_request.first;
      chat_.picture_job = chat::send_picture_file(**chosen);
    }
  } else if (out.picture_request.second == PictureRequest::Screenshot) {
    chat_.picture_session = out.picture_request.first;
    chat_.picture_job = chat::send_screenshot(
        parts_.screen_grab ? parts_.screen_grab : chat::ScreenGrab(chat::grab_screen));
  }
  // 8. A received picture opened or saved.
  if (out.picture_action) {
    const auto [seq, action] = *out.picture_action;
    const auto got = fetched.find(seq);
    if (got != fetched.end() && got->second && !got->second->second.empty()) {
      const auto& [name, bytes] = *got->second;
      std::optional<std::string> notice;
      if (action == chat::PictureAction::Save) {
        notice = chat::save_chat_picture(*parts_.dialogs, name, bytes);
      } else {
        auto folder = chat::opened_pictures_folder();
        auto path = folder
                        ? chat::write_opened_picture(*folder, fmt::format("picture-{}", seq), bytes)
                        : zk::Result<std::filesystem::path>(zk::fail(std::move(folder.error())));
        if (path) {
          parts_.open_file(path->string());
        } else {
          notice = fmt::format("Cannot open {}: {}", name, path.error().short_text());
        }
      }
      if (notice) {
        std::lock_guard lock(shared_->mutex);
        shared_->picture_notice = std::move(notice);
      }
    }
  }
  // 9. 10.
  if (out.notice_dismissed) {
    std::lock_guard lock(shared_->mutex);
    shared_->picture_notice.reset();
  }
  if (out.close_requested) state_.chat_open = false;
}

}  // namespace zorvik::gui::session_bar
