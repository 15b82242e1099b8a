#include "zorvik/host/session/session_seams.hpp"

#include "zk/media/cpu_usage.hpp"
#include "zk/media/foreground.hpp"
#include "zk/media/system_info.hpp"
#include "zk/media/x11_capture.hpp"
#include "zk/media/x11_clipboard.hpp"
#include "zk/media/x11_input.hpp"
#include "zorvik/host/audio/sound_sharing.hpp"
#include "zorvik/host/platform/console_user.hpp"
#include "zorvik/host/platform/power_actions.hpp"

namespace zorvik::host::session {

SessionSeams system_session_seams(std::optional<std::string> display) {
  // Each seam keeps its own copy of the name; none: $DISPLAY.
  auto name = std::make_shared<const std::optional<std::string>>(std::move(display));
  auto c_name = [name] { return *name ? (*name)->c_str() : nullptr; };
  SessionSeams seams;
  seams.thread_clock = steady_thread_clock();
  seams.console_user_signed_in = [] { return platform::console_user_signed_in(); };
  seams.login_screen_enabled = [] { return platform::login_screen_enabled(); };
  seams.open_displays = [c_name] { return zk::media::open_x11_display_source(c_name()); };
  seams.open_capture = [c_name] { return zk::media::open_x11_capture_backend(c_name()); };
  seams.keep_awake = [c_name] { return zk::media::keep_display_awake(c_name()); };
  seams.desktops = [] { return zk::media::system_desktop_api(); };
  seams.elevated_program = zk::media::elevated_foreground_program;
  seams.encoder_options = [] { return zk::media::VideoEncoderOptions{}; };
  seams.input = [c_name] {
    zk::media::InputThreadOptions options;
    options.open_backend = [c_name] { return zk::media::open_x11_input_backend(c_name()); };
    return options;
  };
  seams.system_summary = zk::media::system_summary;
  seams.cpu_usage = zk::media::cpu_usage_percent;
  seams.send_ctrl_alt_del = platform::send_ctrl_alt_del;
  seams.open_task_manager = [] { platform::open_task_manager(); };
  seams.start_sound = audio::sound_starter();
  seams.clipboard.open = [c_name] {
    auto layer = zk::media::open_x11_clipboard(c_name());
    return zk::media::SystemClipboard(layer ? std::move(*layer) : nullptr);
  };
  return seams;
}

}  // namespace zorvik::host::session
