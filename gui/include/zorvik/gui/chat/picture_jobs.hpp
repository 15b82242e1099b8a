// The jobs that make a picture ready for the chat, each on a thread of its own so that decoding,
// scaling and encoding never hold up a window: a picture file or a screenshot, from the session
// bar (this computer's screen) or from a session window (the remote screen it shows).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "zk/base/error.hpp"
#include "zk/media/h264_common.hpp"

namespace zorvik::gui::chat {

struct PreparedPicture {
  std::string name;
  std::vector<std::uint8_t> data;
};

// A prepared picture, or the text to show the person.
using PictureJobResult = std::variant<PreparedPicture, std::string>;

// The one result of a running job, taken without waiting.
class PictureJob {
 public:
  struct Slot {
    std::mutex mutex;
    std::optional<PictureJobResult> result;
  };
  explicit PictureJob(std::shared_ptr<Slot> slot) : slot_(std::move(slot)) {}
  std::optional<PictureJobResult> poll();

 private:
  std::shared_ptr<Slot> slot_;
};

// This computer's screen as one straight RGBA picture.
using ScreenGrab = std::function<zk::Result<zk::media::RgbaPicture>()>;
// Monitor 0 of $DISPLAY, one new frame within 500 ms: "no picture of the screen" without one.
zk::Result<zk::media::RgbaPicture> grab_screen();

// What a job does once it has its result; `wake` asks its window for a frame.
using JobWake = std::function<void()>;

// The session bar's 📷: this screen, named "screenshot-….jpg".
PictureJob send_screenshot(ScreenGrab grab);
// The session bar's 📎: the chosen file, named by its stem and what it became.
PictureJob send_picture_file(std::filesystem::path path);
// A session window's 📷: the remote picture it shows (shared, not copied), under `name`.
PictureJob send_remote_screenshot(std::shared_ptr<const std::vector<std::uint8_t>> rgba,
                                  std::uint32_t width, std::uint32_t height, std::string name,
                                  JobWake wake);
// A session window's 📎: the chosen file, keeping its name when it still says what it is.
PictureJob send_viewer_picture_file(std::filesystem::path path, JobWake wake);

// "{stem}.jpg" or "{stem}.png" by what the bytes are, as the session bar names a file's picture.
std::string bar_picture_name(const std::filesystem::path& path,
                             std::span<const std::uint8_t> prepared);
// The file's own name, unless it became a JPEG without a JPEG's name: then "{stem}.jpg".
std::string viewer_picture_name(const std::filesystem::path& path,
                                std::span<const std::uint8_t> prepared);

}  // namespace zorvik::gui::chat
