#include "zorvik/gui/chat/picture_jobs.hpp"

#include <algorithm>
#include <chrono>
#include <thread>

#include <fmt/format.h>

#include "zk/base/thread_name.hpp"
#include "zk/base/utf8.hpp"
#include "zk/client/chat_picture.hpp"
#include "zk/client/chat_picture_prepare.hpp"
#include "zk/client/record/capture_files.hpp"
#include "zk/media/screen_capturer.hpp"

namespace zorvik::gui::chat {
namespace {

bool starts_jpeg(std::span<const std::uint8_t> b) {
  return b.size() > 1 && b[0] == 0xFF && b[1] == 0xD8;
}

std::string lossy(const std::filesystem::path& p) {
  return zk::base::utf8_lossy(p.native());
}

// Runs `work` on a thread of its own; its one result goes to the job's slot.
PictureJob run_job(std::function<PictureJobResult()> work, JobWake wake) {
  auto slot = std::make_shared<PictureJob::Slot>();
  zk::base::spawn_named("zorvik-picture-job", [slot, work = std::move(work),
                                               wake = std::move(wake)] {
    PictureJobResult result = work();
    {
      std::lock_guard lock(slot->mutex);
      slot->result = std::move(result);
    }
    if (wake) wake();
  }).detach();
  return PictureJob(std::move(slot));
}

std::string cannot_send(const std::filesystem::path& path, const zk::Error& e) {
  return fmt::format("Cannot send {}: {}", lossy(path), e.report_text());
}
std::string cannot_screenshot(const zk::Error& e) {
  return fmt::format("Cannot take the screenshot: {}", e.report_text());
}

PictureJobResult prepare_file(const std::filesystem::path& path, bool viewer) {
  auto bytes = zk::client::read_picture_file(path);
  if (!bytes) return cannot_send(path, bytes.error());
  auto data = zk::client::prepare_picture_file(*bytes, zk::client::kChatPictureMaxBytes);
  if (!data) return cannot_send(path, data.error());
  std::string name = viewer ? viewer_picture_name(path, *data) : bar_picture_name(path, *data);
  return PreparedPicture{std::move(name), std::move(*data)};
}

}  // namespace

std::optional<PictureJobResult> PictureJob::poll() {
  if (!slot_) return std::nullopt;
  std::lock_guard lock(slot_->mutex);
  return std::exchange(slot_->result, std::nullopt);
}

zk::Result<zk::media::RgbaPicture> grab_screen() {
  auto capturer = zk::media::ScreenCapturer::open(0, false);
  if (!capturer) return zk::fail(std::move(capturer.error()));
  auto frame = capturer->next_frame(std::chrono::milliseconds(500));
  if (!frame) return zk::fail(std::move(frame.error()));
  if (*frame == nullptr) return zk::fail(zk::Error::from_text("no picture of the screen"));
  return zk::media::RgbaPicture{(*frame)->pixels, (*frame)->width, (*frame)->height};
}

std::string bar_picture_name(const std::filesystem::path& path,
                             std::span<const std::uint8_t> prepared) {
  const std::string stem = path.has_filename() ? lossy(path.filename().stem()) : "picture";
  return fmt::format("{}.{}", stem, starts_jpeg(prepared) ? "jpg" : "png");
}

std::string viewer_picture_name(const std::filesystem::path& path,
                                std::span<const std::uint8_t> prepared) {
  if (!path.has_filename()) return "picture";
  std::string name = lossy(path.filename());
  std::string lower = name;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (starts_jpeg(prepared) && !lower.ends_with(".jpeg") && !lower.ends_with(".jpg"))
    return lossy(path.filename().stem()) + ".jpg";
  return name;
}

PictureJob send_screenshot(ScreenGrab grab) {
  return run_job(
      [grab = std::move(grab)]() -> PictureJobResult {
        auto picture = grab();
        if (!picture) return cannot_screenshot(picture.error());
        auto data = zk::client::prepare_screenshot(picture->width, picture->height, picture->pixels,
                                                   zk::client::kChatPictureMaxBytes);
        if (!data) return cannot_screenshot(data.error());
        return PreparedPicture{zk::client::record::capture_file_stem("screenshot") + ".jpg",
                               std::move(*data)};
      },
      {});
}

PictureJob send_picture_file(std::filesystem::path path) {
  return run_job([path = std::move(path)] { return prepare_file(path, false); }, {});
}

PictureJob send_remote_screenshot(std::shared_ptr<const std::vector<std::uint8_t>> rgba,
                                  std::uint32_t width, std::uint32_t height, std::string name,
                                  JobWake wake) {
  return run_job(
      [rgba = std::move(rgba), width, height, name = std::move(name)]() -> PictureJobResult {
        auto data = zk::client::prepare_screenshot(
            width, height,
            rgba ? std::span<const std::uint8_t>(*rgba) : std::span<const std::uint8_t>(),
            zk::client::kChatPictureMaxBytes);
        if (!data) return cannot_screenshot(data.error());
        return PreparedPicture{name, std::move(*data)};
      },
      std::move(wake));
}

PictureJob send_viewer_picture_file(std::filesystem::path path, JobWake wake) {
  return run_job([path = std::move(path)] { return prepare_file(path, true); }, std::move(wake));
}

}  // namespace zorvik::gui::chat
