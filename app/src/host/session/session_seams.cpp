#include "zorvik/host/session/session_seams.hpp"

#include "zk/media/cpu_usage.hpp"
#include "zk/media/foreground.hpp"
#include "zk/media/system_info.hpp"
#include "zk/media/x11_capture.hpp"
#include "zorvik/platform/console_user.hpp"
#include "zorvik/platform/power_actions.hpp"

namespace zorvik::host::session {

SessionSeams system_session_seams() {
  SessionSeams seams;
  seams.thread_clock = steady_thread_clock();
  seams.console_user_signed_in = [] { return platform::console_user_signed_in(); };
  seams.login_screen_enabled = [] { return platform::login_screen_enabled(); };
  seams.open_displays = [] { return zk::media::open_x11_display_source(); };
  seams.open_capture = [] { return zk::media::open_x11_capture_backend(); };
  seams.keep_awake = [] { return zk::media::keep_display_awake(); };
  seams.desktops = [] { return zk::media::system_desktop_api(); };
  seams.elevated_program = zk::media::elevated_foreground_program;
  seams.encoder_options = [] { return zk::media::VideoEncoderOptions{}; };
  seams.input = [] { return zk::media::InputThreadOptions{}; };
  seams.system_summary = zk::media::system_summary;
  seams.cpu_usage = zk::media::cpu_usage_percent;
  seams.send_ctrl_alt_del = platform::send_ctrl_alt_del;
  seams.open_task_manager = [] { platform::open_task_manager(); };
  return seams;
}

}  // namespace zorvik::host::session
