#include "zk/client/client_env.hpp"

#include <mutex>

#include "zk/client/session_clipboard.hpp"
#include "zk/client/sound_player.hpp"
#include "zk/client/viewer_decoder.hpp"
#include "zk/media/thread_priority.hpp"

namespace zk::client {

namespace {

struct ProcessClipboardMode {
  std::mutex mutex;
  ClipboardMode mode = ClipboardMode::BothWays;
};

ProcessClipboardMode& process_mode() {
  static ProcessClipboardMode mode;
  return mode;
}

}  // namespace

void set_clipboard_mode(ClipboardMode mode) {
  std::lock_guard lock(process_mode().mutex);
  process_mode().mode = mode;
}

ClipboardMode clipboard_mode() {
  std::lock_guard lock(process_mode().mutex);
  return process_mode().mode;
}

zk::Result<std::unique_ptr<zk::client::FrameDecoder>> ClientEnv::open_video_decoder(
    std::shared_ptr<zk::client::SessionShared> shared, zk::client::Wake wake) {
  // Called on the decode thread itself; a refusal leaves it at its normal priority.
  zk::media::raise_thread_priority(zk::media::ThreadRole::Playback);
  auto decoder = ViewerDecoder::create(std::move(shared), std::move(wake));
  if (!decoder) return zk::fail(std::move(decoder.error()));
  return std::unique_ptr<zk::client::FrameDecoder>(std::move(*decoder));
}

zk::Result<std::unique_ptr<zk::client::AudioPlayer>> ClientEnv::open_audio_output() {
  auto player = SoundPlayer::open(options_.audio);
  if (!player) return zk::fail(std::move(player.error()));
  return std::unique_ptr<zk::client::AudioPlayer>(std::move(*player));
}

std::unique_ptr<zk::client::LocalClipboard> ClientEnv::new_clipboard() {
  if (options_.clipboard_layer)
    return std::make_unique<SessionClipboard>(
        zk::media::SystemClipboard(options_.clipboard_layer()));
  return std::make_unique<SessionClipboard>(zk::media::SystemClipboard::open());
}

std::uint8_t ClientEnv::clipboard_mode() {
  return static_cast<std::uint8_t>(client::clipboard_mode());
}

std::filesystem::path ClientEnv::download_folder() {
  if (options_.download_folder) return options_.download_folder();
  std::error_code ignored;
  auto temp = std::filesystem::temp_directory_path(ignored);
  return ignored ? std::filesystem::path("/tmp") : temp;
}

zk::client::ClientSession start_client_session_with_env(boost::asio::any_io_executor runtime,
                                                        zk::client::Route route,
                                                        zk::client::Identity identity,
                                                        zk::client::Wake wake,
                                                        ClientEnvOptions options) {
  return zk::client::start_client_session(std::move(runtime), std::move(route), std::move(identity),
                                          std::make_shared<ClientEnv>(std::move(options)),
                                          std::move(wake));
}

}  // namespace zk::client
