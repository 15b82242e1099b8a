// What the application gives each controller session: its video decoder, sound output,
// clipboard, clipboard setting and the folder for received files.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>

#include <boost/asio/any_io_executor.hpp>

#include "zk/client/client_session.hpp"
#include "zk/client/clipboard_state.hpp"
#include "zk/client/environment.hpp"
#include "zk/media/clipboard_layer.hpp"
#include "zk/media/sound_devices.hpp"

namespace zk::client {

// The clipboard setting every session reads once it is connected: BothWays until the settings
// are read, then copied from them whenever they are loaded or saved.
void set_clipboard_mode(ClipboardMode mode);
ClipboardMode clipboard_mode();

struct ClientEnvOptions {
  // The sound system, the answer limit of the output's start (10 s) and its clock.
  zk::media::AudioOutputOptions audio;
  // Makes the layer of each session's clipboard; unset: the X11 clipboard of $DISPLAY. A null
  // layer is a computer without a clipboard.
  std::function<std::unique_ptr<zk::media::ClipboardLayer>()> clipboard_layer;
  // Where received files go, asked at each file; the program gives the person's Downloads
  // folder. Unset: the temporary folder.
  std::function<std::filesystem::path()> download_folder;
};

class ClientEnv final : public zk::client::ClientEnvironment {
 public:
  explicit ClientEnv(ClientEnvOptions options = {}) : options_(std::move(options)) {}

  zk::Result<std::unique_ptr<zk::client::FrameDecoder>> open_video_decoder(
      std::shared_ptr<zk::client::SessionShared> shared, zk::client::Wake wake) override;
  // A SoundPlayer on the default output device.
  zk::Result<std::unique_ptr<zk::client::AudioPlayer>> open_audio_output() override;
  // Always a clipboard; one without a layer when this computer has none.
  std::unique_ptr<zk::client::LocalClipboard> new_clipboard() override;
  std::uint8_t clipboard_mode() override;
  std::filesystem::path download_folder() override;

 private:
  ClientEnvOptions options_;
};

// The application's way to start a controller session.
zk::client::ClientSession start_client_session_with_env(boost::asio::any_io_executor runtime,
                                                        zk::client::Route route,
                                                        zk::client::Identity identity,
                                                        zk::client::Wake wake,
                                                        ClientEnvOptions options = {});

}  // namespace zk::client
