// The session bar's chat window: the host's chat lines with their pictures, a choice of whom to
// write to when several people are connected, the picture buttons and the message row. The
// content only reads the host's status and the bar's chat state; what the person did comes back
// as one frame's outputs for the bar to turn into requests.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "zorvik/gui/chat/chat_pictures.hpp"
#include "zorvik/gui/chat/picture_jobs.hpp"
#include "zorvik/gui/shell/gui_context.hpp"
#include "zorvik/host/status.hpp"

namespace zorvik::gui::session_bar {

class SessionBarApp;

// A fetched picture's name and bytes, shared by the bar's table and every frame that shows it.
using FetchedPicture = std::pair<std::string, std::vector<std::uint8_t>>;
// Null for a fetch that failed.
using FetchedPictures = std::map<std::uint64_t, std::shared_ptr<const FetchedPicture>>;

// Kept by the bar between frames.
struct BarChatState {
  std::string draft;
  std::optional<std::uint64_t> chosen_recipient;
  std::optional<chat::PictureJob> picture_job;
  std::uint64_t picture_session = 0;
  // Chat lines whose picture was asked of the host, once each for the bar's life.
  std::set<std::uint64_t> requested_pictures;
  std::map<std::uint64_t, chat::ChatPictureTexture> picture_textures;
  // Pictures being decoded, and those that could not be: never decoded again.
  std::set<std::uint64_t> decoding;
  std::set<std::uint64_t> undecodable;
  bool focus_wanted = false;
  // The list follows its end when a line or a picture comes while the reader is at the end:
  // what the list held last frame, whether it was at its end, and frames left to follow.
  std::size_t shown = 0;
  bool at_end = true;
  int follow_frames = 0;
  // The status and picture table last looked through for pictures to fetch and to decode.
  std::shared_ptr<const host::HostStatus> lines_seen;
  std::shared_ptr<const FetchedPictures> pictures_seen;
  // Each line's height as last drawn at this width, by its place in the host's list: lines out
  // of view are skipped by it. A place whose line is another now, or 0, is measured again.
  struct KeptHeight {
    std::uint64_t seq = 0;
    float height = 0.0F;
  };
  std::vector<KeptHeight> heights;
  float measured_width = 0.0F;
};

enum class PictureRequest : std::uint8_t { PictureFile = 0, Screenshot = 1, Nothing = 2 };

// What the person did in one frame.
struct BarChatOutputs {
  std::optional<std::pair<std::uint64_t, std::string>> outgoing_message;
  std::pair<std::uint64_t, PictureRequest> picture_request{0, PictureRequest::Nothing};
  bool notice_dismissed = false;
  std::optional<std::pair<std::uint64_t, chat::PictureAction>> picture_action;
  bool close_requested = false;
};

// The chosen person while connected; else whoever last wrote here and is still connected; else
// the first connected; else nobody.
std::optional<std::uint64_t> effective_recipient(const host::HostStatus& status,
                                                 std::optional<std::uint64_t> chosen);

// The whole content of the chat window for one frame: the input area at the bottom, the
// transcript above it.
void chat_entry(shell::GuiContext& ctx, SessionBarApp& bar, BarChatState& state,
                const host::HostStatus& status, const FetchedPictures& fetched,
                const std::optional<std::string>& notice, BarChatOutputs& out);

}  // namespace zorvik::gui::session_bar
