// Chat pictures in the chat lists: their textures, the widget that shows one with its save
// button, the save dialog, and the decoding that runs off the window's thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zk/base/error.hpp"
#include "zk/media/h264_common.hpp"
#include "zorvik/gui/shell/file_dialogs.hpp"
#include "zorvik/gui/shell/gui_context.hpp"

namespace zorvik::gui::chat {

enum class PictureAction : std::uint8_t { Open = 0, Save = 1 };

// A picture's texture; its size is the size it is shown at most.
struct ChatPictureTexture {
  shell::Texture texture;
};

// Uploads a picture already fitted for the chat list. `key` keeps two pictures of one name
// apart; the name is for the texture's debug name.
ChatPictureTexture picture_texture(shell::GuiContext& ctx, std::uint64_t key,
                                   const std::string& name, const zk::media::RgbaPicture& fitted);

// The picture as wide as the list allows (never enlarged), clickable, with "⬇ Save…" below.
std::optional<PictureAction> chat_picture_widget(shell::GuiContext& ctx,
                                                 const ChatPictureTexture& picture,
                                                 const std::string& name);

// Asks where to save a copy and writes it whole; none when saved or cancelled, else the text to
// show.
std::optional<std::string> save_chat_picture(shell::FileDialogs& dialogs, const std::string& name,
                                             std::span<const std::uint8_t> bytes);

// Writes `bytes` to `path` through a new file beside it renamed over it, so that a failure
// leaves the old file (or none) whole.
zk::Status write_file_replacing(const std::filesystem::path& path,
                                std::span<const std::uint8_t> bytes);

// The private folder received pictures are opened from, made if missing: the user's own, mode
// 0700, never through a symbolic link.
zk::Result<std::filesystem::path> opened_pictures_folder();
// Writes a received picture for opening: "{stem}.png" or ".jpg" by what it is; anything but a
// PNG or JPEG is refused.
zk::Result<std::filesystem::path> write_opened_picture(const std::filesystem::path& folder,
                                                       std::string_view stem,
                                                       std::span<const std::uint8_t> bytes);

// Pictures decoded and fitted for the chat list off the window's thread, by the one picture
// worker of the process: one picture at a time, each within the chat's decoding budget, however
// many arrive at once and from however many windows. The window takes the results each frame and
// uploads them; pictures of a window that has gone are never decoded.
class PictureLoads {
 public:
  // `wake` asks the window for a frame once a picture is ready; any thread may call it.
  explicit PictureLoads(std::function<void()> wake = {});
  // The bytes are shared with the worker, not copied.
  void start(std::uint64_t key, std::shared_ptr<const std::vector<std::uint8_t>> bytes);
  // The pictures finished since the last call, by key; an error for one that cannot be shown.
  std::vector<std::pair<std::uint64_t, zk::Result<zk::media::RgbaPicture>>> take();
  bool pending() const;

  struct Shared {
    mutable std::mutex mutex;
    std::vector<std::pair<std::uint64_t, zk::Result<zk::media::RgbaPicture>>> done;
    std::size_t running = 0;
    std::function<void()> wake;
  };

 private:
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

}  // namespace zorvik::gui::chat
