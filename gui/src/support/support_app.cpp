#include "zorvik/gui/support/support_app.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <future>
#include <thread>

#include <boost/asio/thread_pool.hpp>

#include "layout.hpp"
#include "zk/base/log.hpp"
#include "zk/base/panic.hpp"
#include "zk/base/unicode_space.hpp"
#include "zk/client/api_client.hpp"
#include "zk/client/client_env.hpp"
#include "zk/client/upload_files.hpp"
#include "zorvik/gui/support/connect_target.hpp"
#include "zorvik/gui/theme.hpp"
#include "zorvik/gui/tweaks_lookup.hpp"
#include "zorvik/host/data_dirs.hpp"

extern char** environ;

namespace zorvik::gui::support {

namespace {

constexpr std::string_view kTarget = "zorvik::gui::support";

// xdg-open with the link as its own argument: no shell sees it.
void open_with_system(const std::string& url) {
  const char* argv[] = {"xdg-open", url.c_str(), nullptr};
  pid_t pid = 0;
  if (::posix_spawnp(&pid, "xdg-open", nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
    return;
  std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
}

// The settings as this program runs them: no unattended password, no tray, and a server link
// only when it is the relay's own.
void repair(settings::Config& config, const std::string& relay) {
  config.unattended_key.reset();
  config.keep_in_tray = false;
  if (config.server) {
    auto client = zk::client::ApiClient::create(relay, std::nullopt);
    if (!client || client->base_url() != config.server->url) config.server.reset();
  }
}

}  // namespace

shell::NativeOptions support_window_options() {
  const Tweaks& doc = *tweaks::current();
  shell::NativeOptions options;
  options.title = "Zorvik Support";
  options.app_id = "zorvik-support";
  options.inner_size = doc.windows.support;
  options.min_inner_size = doc.windows.support_min;
  options.icon = theme::logo(64);
  options.icon_size = 64;
  return options;
}

SupportEnv default_support_env(std::filesystem::path data_dir, std::string relay,
                               boost::asio::any_io_executor runtime,
                               boost::asio::any_io_executor blocking) {
  SupportEnv env;
  env.data_dir = std::move(data_dir);
  env.relay = std::move(relay);
  env.runtime = runtime;
  env.blocking = blocking;
  // The program's one control listener, opened by the first share and served by every share
  // after it: stopping sharing leaves it open, on the same port.
  auto control = std::make_shared<std::shared_ptr<host::control::Listener>>();
  env.start_host = [runtime, blocking,
                    control](std::shared_ptr<settings::SettingsStore> settings) {
    if (!*control) *control = std::make_shared<host::control::Listener>(runtime);
    return host::start(runtime, blocking, std::move(settings), host::default_host_seams(),
                       *control);
  };
  env.open_link = open_with_system;
  env.system_dark = [] { return system_prefers_dark(); };
  return env;
}

SupportApp::SupportApp(shell::GuiContext& ctx, SupportEnv environment,
                       std::optional<std::string> connect, bool share_now)
    : env(std::move(environment)), repaint_link_(ctx.repaint_link()) {
  dark = env.system_dark && env.system_dark();
  theme::install_fonts(ctx, dark);
  // The frames raise the text styles to the minimum size; done here too, so that the first frame
  // bakes the fonts at the sizes every frame draws them in.
  theme::apply_minimum_text_size(ctx.style(), *tweaks::current());
  layout::want_screen_fonts(ctx);

  // A settings file that cannot be read stays as it is: fresh settings serve this run only.
  settings_store = settings::SettingsStore::open(
      env.data_dir, [relay = env.relay](settings::Config& config) { repair(config, relay); });
  if (auto unreadable = settings_store->unreadable()) {
    const auto file = env.data_dir / "config.json";
    settings_error = fill_placeholders(
        tweaks::text("The settings in {} cannot be read: {}. They were left as they are."),
        file.string(), *unreadable);
    zk::log::warn(kTarget, "the settings in {} cannot be read, so they are not saved over: {}",
                  file.string(), *unreadable);
  } else if (auto saved = settings_store->save(); !saved) {
    zk::log::warn(kTarget, "cannot save the support app's settings: {}",
                  saved.error().chained_text());
  }

  const settings::Config config = settings_store->current();
  macros->macros = config.macros;
  settings_view->floating_toolbar = config.floating_toolbar;
  settings_view->chat_sound = config.chat_sound;
  settings_view->keep_ended_sessions = config.keep_ended_sessions;
  settings_view->chat_text_size = config.chat_text_size;
  settings_view->chat_history_folder =
      config.chat_history_folder(config.effective_policy(), env.data_dir);
  settings_view->show_session_stats = config.show_session_stats;
  settings_view->session_log_target.set(viewer::session_log_target(config));
  keyboard->single_key_presses = config.single_key_presses;
  keyboard->hold_long_presses = config.hold_long_presses;
  settings_view->capture_folders.set({config.screenshot_dir.value_or(default_screenshot_dir()),
                                      config.recording_dir.value_or(default_recording_dir())});
  started = ctx.now();

  if (env.fetch_announcements)
    fetch_announcements(env.runtime, env.relay, promotions, repaint_handle());

  if (share_now) {
    start_sharing(ctx);
  } else if (connect) {
    typed_id = *connect;
    screen = SupportScreen::Connect;
    open_session_for_id(ctx);
  }
}

std::function<void()> SupportApp::repaint_handle() const {
  return [link = repaint_link_] { link->request_repaint(); };
}

void SupportApp::set_toast(std::string text, Instant at) {
  toast = std::pair{std::move(text), at};
}

void SupportApp::start_sharing(shell::GuiContext& ctx) {
  share_error.reset();
  screen = SupportScreen::Share;
  auto started_host = env.start_host(settings_store);
  if (!started_host) {
    share_error = started_host.error().chained_text();
    return;
  }
  share.reset();
  ShareState state;
  state.host = std::move(started_host->host);
  state.events = std::move(started_host->events);
  state.relay_state = std::make_shared<RelaySlot>();
  share.emplace(std::move(state));
  start_relay_registration(ctx);
}

void SupportApp::start_relay_registration(shell::GuiContext& /*ctx*/) {
  if (!share) return;
  std::uint64_t attempt = 0;
  {
    std::lock_guard lock(share->relay_state->mutex);
    share->relay_state->state = relay_states::Connecting{};
    attempt = ++share->relay_state->attempt;
  }
  register_with_relay(env.runtime, env.relay, share->host, share->relay_state, attempt,
                      repaint_handle());
}

void SupportApp::stop_sharing() {
  if (!share) return;
  std::optional<ShareState> ending = std::move(share);
  share.reset();
  zk::log::info(kTarget, "stopped sharing this computer");
  ending->host->stop_sharing();
}

void SupportApp::on_exit() {
  zk::log::info(kTarget, "the Zorvik Support window was closed");
  for (const auto& w : windows) {
    std::lock_guard lock(w->mutex);
    w->window.close();
  }
  stop_sharing();
  // Every change was saved as it was made; one whose save failed gets a last try.
  if (auto saved = settings_store->flush(); !saved)
    zk::log::warn(kTarget, "cannot save the support app's settings: {}",
                  saved.error().chained_text());
}

void SupportApp::open_session_for_id(shell::GuiContext& ctx) {
  // The box takes what `--connect` takes: an ID, or a computer on this network by its address
  // and port, so the address `--connect` put there connects again after its session ended.
  auto route = connect_route(zk::base::trim_unicode_space(typed_id), env.relay);
  if (!route) {
    set_toast(tweaks::text(kConnectTargetHelp), ctx.now());
    return;
  }
  open_window(ctx, std::move(*route));
}

void SupportApp::open_window(shell::GuiContext& ctx, zk::client::Route route) {
  // The name and keys as they are now: a name saved a moment ago goes with this session.
  const settings::Config config = settings_store->current();
  // Keys that do not decode open nothing: a session with empty keys could only fail later.
  auto identity = zk::client::identity_from_keys(
      zk::client::controller_name(config.display_chat_name(), config.device_name), config.keys);
  if (!identity) {
    set_toast(tweaks::text("This computer's keys are damaged, so no session can be opened."),
              ctx.now());
    return;
  }
  open_window(ctx, std::move(route), std::move(*identity));
}

void SupportApp::open_window(shell::GuiContext& ctx, zk::client::Route route,
                             zk::client::Identity identity) {
  const std::uint64_t n = next_window_number++;
  zk::log::info(kTarget, "opening session window {} for {}", n, viewer::target_text(route));
  const settings::Config config = settings_store->current();

  viewer::ViewerContext context;
  context.settings_store = settings_store;
  context.runtime = env.runtime;
  context.settings = settings_view;
  context.macros = macros;
  context.key_modes = keyboard;
  context.chime = chime;
  context.frame_rate_limit = config.allow_60fps ? 60 : 30;
  context.sound_bitrate = config.remote_audio ? config.audio_bitrate : 0;
  context.connector = [runtime = env.runtime](const zk::client::ConnectRequest& request,
                                              zk::client::Wake wake) {
    zk::client::ClientEnvOptions options;
    options.download_folder = [] { return downloads_folder(); };
    return zk::client::start_client_session_with_env(runtime, request.route, request.identity,
                                                     std::move(wake), std::move(options));
  };
  zk::client::ConnectRequest request{std::move(route), std::move(identity)};
  windows.push_back(std::make_shared<viewer::SharedWindow>(
      n, std::move(request), std::move(context), connect_kind == ConnectKind::FileTransfer,
      static_cast<std::uint8_t>(config.quality), false));
  ctx.request_repaint();
}

zk::Status run_support_app(const std::string& relay, const std::optional<std::string>& connect,
                           bool share) {
  if (connect && !share && !connect_route(zk::base::trim_unicode_space(*connect), relay))
    std::fprintf(stderr, "%s\n", std::string(kConnectTargetHelp).c_str());
  boost::asio::thread_pool runtime(4);
  boost::asio::thread_pool blocking(2);
  SupportEnv env = default_support_env(support_data_dir(), relay, runtime.get_executor(),
                                       blocking.get_executor());
  zk::Status shown = shell::run_native(support_window_options(), [&](shell::GuiContext& ctx) {
    return std::make_unique<SupportApp>(ctx, std::move(env), connect, share);
  });
  // The sessions and the host were told to end when the window closed; what still runs after a
  // short grace (the host's loopback service lives as long as its runtime) is stopped.
  std::promise<void> joined;
  std::thread joiner([&] {
    runtime.join();
    joined.set_value();
  });
  if (joined.get_future().wait_for(std::chrono::seconds(3)) != std::future_status::ready)
    runtime.stop();
  joiner.join();
  // File work still under way hands its result to the runtime, which must outlive it.
  zk::client::drain_file_work();
  blocking.stop();
  blocking.join();
  return shown;
}

}  // namespace zorvik::gui::support
