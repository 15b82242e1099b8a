// What the application gives each controller session: its video decoder, sound output,
// clipboard, clipboard setting and the folder for received files.
#pragma once

#include <boost/asio/any_io_executor.hpp>

#include "zk/client/client_session.hpp"
#include "zk/client/environment.hpp"
#include "zorvik/settings/choices.hpp"

namespace zorvik::client {

// The clipboard setting every session reads once it is connected: BothWays until the settings
// are read, then copied from them whenever they are loaded or saved.
void set_clipboard_mode(settings::ClipboardMode mode);
settings::ClipboardMode clipboard_mode();

class ClientEnv final : public zk::client::ClientEnvironment {
 public:
  zk::Result<std::unique_ptr<zk::client::FrameDecoder>> open_video_decoder(
      std::shared_ptr<zk::client::SessionShared> shared, zk::client::Wake wake) override;
  // Sound playback is not built yet: every session plays no sound.
  zk::Result<std::unique_ptr<zk::client::AudioPlayer>> open_audio_output() override;
  // The clipboard exchange is not built yet: sessions get no clipboard.
  std::unique_ptr<zk::client::LocalClipboard> new_clipboard() override;
  std::uint8_t clipboard_mode() override;
  std::filesystem::path download_folder() override;
};

// The application's way to start a controller session.
zk::client::ClientSession start_client_session_with_env(boost::asio::any_io_executor runtime,
                                                        zk::client::Route route,
                                                        zk::client::Identity identity,
                                                        zk::client::Wake wake);

}  // namespace zorvik::client
