// The session window's chat pictures: the two buttons of its chat input, the job that makes a
// picture ready, the pictures that arrive, and what a click on one does.
#include <imgui.h>

#include <fmt/format.h>

#include <fstream>
#include <iterator>

#include "zk/base/log.hpp"
#include "zk/client/record/capture_files.hpp"
#include "zorvik/gui/chat/chat_pictures.hpp"
#include "zorvik/gui/tweaks_lookup.hpp"
#include "zorvik/gui/viewer/session_window.hpp"
#include "zorvik/gui/widgets/menu_widgets.hpp"
#include "zorvik/host/util/open_in_explorer.hpp"

namespace zorvik::gui::viewer {

namespace {

constexpr std::string_view kTarget = "zorvik::gui::viewer";
// The first protocol whose hosts take pictures in chat.
constexpr std::uint32_t kPicturesProtocol = 12;
constexpr const char* kTooOld =
    "The remote computer's Zorvik is too old for pictures in chat: it needs 0.38 or later";

zk::Result<std::vector<std::uint8_t>> read_whole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return zk::fail(zk::os_error(errno));
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  if (in.bad()) return zk::fail(zk::os_error(errno));
  return bytes;
}

}  // namespace

bool SessionWindow::pictures_supported() const {
  return session_.shared && session_.shared->peer_protocol.load() >= kPicturesProtocol;
}

void SessionWindow::chat_picture_buttons(shell::GuiContext& ctx) {
  const bool supported = pictures_supported();
  const std::string too_old = tweaks::text(kTooOld);
  ImGui::BeginDisabled(!supported || picture_job_.has_value());
  const bool file = widgets::button(
      ctx, tweaks::text("📎"), supported ? tweaks::text("Send a picture (PNG or JPEG)") : too_old);
  ImGui::EndDisabled();
  ImGui::SameLine();
  ImGui::BeginDisabled(!supported || !texture_ || picture_job_.has_value());
  const bool screenshot =
      widgets::button(ctx, tweaks::text("📷"),
                      supported ? tweaks::text("Send a screenshot of the remote screen") : too_old);
  ImGui::EndDisabled();
  ImGui::SameLine();
  if (picture_job_) {
    widgets::spinner(ctx);
    ImGui::SameLine();
  }
  widgets::label(ctx, tweaks::text("Markdown · Shift+Enter: new line"),
                 tweaks::current()->colors.ink_500);

  if (file && supported && !picture_job_) {
    auto chosen = context_.dialogs->open_file(tweaks::text("Send a picture"),
                                              {"Pictures", {"png", "jpg", "jpeg"}});
    if (!chosen) {
      add_notice(fmt::format("Cannot send a picture: {}", chosen.error().short_text()));
    } else if (*chosen) {
      picture_job_ = chat::send_viewer_picture_file(**chosen, wake());
    }
  }
  if (screenshot && supported && !picture_job_) {
    const auto picture = session_.current_picture();
    if (!picture || !picture->pixels) {
      add_notice(tweaks::text("No picture of the remote screen yet."));
      return;
    }
    const std::string name =
        zk::client::record::capture_file_stem(remote_name_.empty() ? target_text(request_.route)
                                                                   : remote_name_) +
        ".jpg";
    picture_job_ = chat::send_remote_screenshot(picture->pixels, picture->width, picture->height,
                                                name, wake());
  }
}

void SessionWindow::poll_picture_job(shell::GuiContext& ctx) {
  if (!picture_job_) return;
  auto result = picture_job_->poll();
  if (!result) return;
  picture_job_.reset();
  auto* picture = std::get_if<chat::PreparedPicture>(&*result);
  if (!picture) {
    add_notice(std::get<std::string>(*result));
    return;
  }
  if (!pictures_supported()) {
    add_notice(
        "The remote computer's Zorvik is too old for pictures in chat: it needs 0.38 or later.");
    return;
  }
  auto bytes = std::make_shared<const std::vector<std::uint8_t>>(picture->data);
  add_chat_picture(ctx, true, picture->name, bytes);
  zk::log::info(kTarget, "session window {}: sending a picture in chat ({} bytes)", number_,
                picture->data.size());
  (void)session_.bulk.push(
      zk::proto::to_host::ChatPicture{std::move(picture->name), std::move(picture->data)});
}

void SessionWindow::add_chat_picture(shell::GuiContext& /*ctx*/, bool mine, std::string name,
                                     std::shared_ptr<const std::vector<std::uint8_t>> bytes) {
  ChatEntry::Picture picture;
  picture.key = ++picture_keys_;
  picture.name = name;
  picture.bytes = bytes;
  // Kept in the transcript under the same author its messages have.
  const std::string author = mine ? "You" : remote_author();
  if (auto kept = chat_store().picture(author, name, *bytes)) {
    picture.path = std::move(*kept);
  } else {
    zk::log::warn(kTarget, "session window {}: cannot keep the picture: {}", number_,
                  kept.error().chained_text());
  }
  if (session_log_) session_log_->add_picture(mine ? log_user() : remote_author(), name, *bytes);
  picture_loads_.start(picture.key, bytes);
  chat_entries_.push_back({.mine = mine, .text = name, .picture = std::move(picture)});
  chat_follow_ = true;
}

void SessionWindow::take_decoded_pictures(shell::GuiContext& ctx) {
  for (auto& [key, decoded] : picture_loads_.take()) {
    for (ChatEntry& entry : chat_entries_) {
      if (!entry.picture || entry.picture->key != key) continue;
      entry.laid_width = 0.0F;
      chat_tops_.clear();
      if (decoded) {
        entry.picture->texture = chat::picture_texture(ctx, key, entry.picture->name, *decoded);
      } else {
        zk::log::info(kTarget, "session window {}: the picture {} is not shown: {}", number_,
                      entry.picture->name, decoded.error().short_text());
        entry.picture->undecodable = true;
      }
    }
  }
}

void SessionWindow::act_on_picture(const ChatEntry::Picture& picture, chat::PictureAction action) {
  if (action == chat::PictureAction::Open) {
    std::filesystem::path path;
    if (picture.path) {
      path = *picture.path;
    } else {
      // Not in a transcript (chat history is off): opened from this user's private folder.
      auto folder = chat::opened_pictures_folder();
      auto written =
          folder ? chat::write_opened_picture(
                       *folder, fmt::format("picture-w{}-{}", number_, picture.key), *picture.bytes)
                 : zk::Result<std::filesystem::path>(zk::fail(std::move(folder.error())));
      if (!written) {
        add_notice(fmt::format("Cannot open {}: {}", picture.name, written.error().short_text()));
        return;
      }
      path = std::move(*written);
    }
    context_.open_file(path.string());
    return;
  }
  std::shared_ptr<const std::vector<std::uint8_t>> bytes = picture.bytes;
  if (picture.path) {
    auto read = read_whole(*picture.path);
    if (!read) {
      add_notice(
          fmt::format("Cannot read {}: {}", picture.path->string(), read.error().short_text()));
      return;
    }
    bytes = std::make_shared<const std::vector<std::uint8_t>>(std::move(*read));
  }
  if (auto error = chat::save_chat_picture(*context_.dialogs, picture.name, *bytes))
    add_notice(std::move(*error));
}

}  // namespace zorvik::gui::viewer
