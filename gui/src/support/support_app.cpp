#include "zorvik/gui/support/support_app.hpp"

#include <imgui.h>

#include <cstdio>

#include <boost/asio/thread_pool.hpp>

#include "zk/base/log.hpp"
#include "zk/client/client_env.hpp"
#include "zorvik/gui/shell/root_area.hpp"
#include "zorvik/gui/support/connect_target.hpp"
#include "zorvik/gui/theme.hpp"
#include "zorvik/gui/tweaks_lookup.hpp"
#include "zorvik/host/data_dirs.hpp"
#include "zorvik/host/settings/config.hpp"

namespace zorvik::gui::support {

namespace {

constexpr std::string_view kTarget = "zorvik::gui::support";

// A panel's fill from `min` to `max`, behind whatever the panel holds.
void fill(ImVec2 min, ImVec2 max, Colour colour) {
  ImGui::GetWindowDrawList()->AddRectFilled(min, max, shell::to_imgui_colour(colour));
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

SupportApp::SupportApp(shell::GuiContext& ctx, std::optional<SessionSetup> sessions)
    : sessions_setup_(std::move(sessions)) {
  theme::install_fonts(ctx, dark_);
}

void SupportApp::open_session(zk::client::Route route) {
  if (!sessions_setup_) return;
  viewer::ViewerContext context = sessions_setup_->context;
  context.last_displays = std::make_shared<viewer::RememberedDisplays>();
  zk::client::ConnectRequest request{std::move(route), sessions_setup_->identity};
  sessions_.push_back(std::make_shared<viewer::SharedWindow>(next_number_++, std::move(request),
                                                             std::move(context), false,
                                                             sessions_setup_->quality, false));
}

void SupportApp::update(shell::GuiContext& ctx) {
  const Tweaks& doc = *tweaks::current();
  const Palette& palette = dark_ ? doc.dark : doc.light;
  theme::apply_minimum_text_size(ctx.style(), doc);

  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  {
    shell::RootArea root("##support");
    const ImVec2 origin = viewport->Pos;
    const ImVec2 size = viewport->Size;

    // Header: the sidebar colour, 20 points left and right, 12 above and below the row.
    ImDrawListSplitter layers;
    layers.Split(ImGui::GetWindowDrawList(), 2);
    layers.SetCurrentChannel(ImGui::GetWindowDrawList(), 1);
    ImGui::SetCursorScreenPos(ImVec2(origin.x + 20.0F, origin.y + 12.0F));
    header_row(ctx, logo_texture_);
    const float header_bottom = ImGui::GetCursorScreenPos().y + 12.0F;
    layers.SetCurrentChannel(ImGui::GetWindowDrawList(), 0);
    fill(origin, ImVec2(origin.x + size.x, header_bottom), palette.sidebar);
    // The body below it, in the page colour.
    fill(ImVec2(origin.x, header_bottom), ImVec2(origin.x + size.x, origin.y + size.y), palette.bg);
    layers.Merge(ImGui::GetWindowDrawList());
  }

  // Session windows: the closed ones go, the others stay open for this frame.
  std::erase_if(sessions_, [](const std::shared_ptr<viewer::SharedWindow>& w) {
    std::lock_guard lock(w->mutex);
    return !w->window.is_open();
  });
  for (const auto& w : sessions_)
    viewer::SessionWindow::show_viewport(w, ctx);
}

void SupportApp::on_exit() {
  for (const auto& w : sessions_) {
    std::lock_guard lock(w->mutex);
    w->window.close();
  }
  zk::log::info(kTarget, "the Zorvik Support window was closed");
}

namespace {

// How this computer connects to others: its settings' keys and choices.
zk::Result<SessionSetup> session_setup(boost::asio::any_io_executor runtime) {
  auto config = settings::Config::load(support_data_dir());
  if (!config) return zk::fail(std::move(config.error()));
  auto identity = zk::client::identity_from_keys(
      zk::client::controller_name(config->display_chat_name(), config->device_name), config->keys);
  if (!identity) return zk::fail(std::move(identity.error()));
  SessionSetup setup;
  setup.identity = std::move(*identity);
  setup.quality = static_cast<std::uint8_t>(config->quality);
  viewer::ViewerContext& context = setup.context;
  context.runtime = runtime;
  auto view = std::make_shared<viewer::SettingsView>();
  view->floating_toolbar = config->floating_toolbar;
  view->chat_sound = config->chat_sound;
  view->keep_ended_sessions = config->keep_ended_sessions;
  context.settings = std::move(view);
  context.key_modes->single_key_presses = config->single_key_presses;
  context.key_modes->hold_long_presses = config->hold_long_presses;
  context.frame_rate_limit = config->allow_60fps ? 60 : 30;
  context.sound_bitrate = config->remote_audio ? config->audio_bitrate : 0;
  context.connector = [runtime](const zk::client::ConnectRequest& request, zk::client::Wake wake) {
    zk::client::ClientEnvOptions options;
    options.download_folder = [] { return downloads_folder(); };
    return zk::client::start_client_session_with_env(runtime, request.route, request.identity,
                                                     std::move(wake), std::move(options));
  };
  return setup;
}

}  // namespace

zk::Status run_support_app(const std::string& relay, const std::optional<std::string>& connect,
                           bool /*share*/) {
  std::optional<zk::client::Route> route;
  if (connect) {
    route = connect_route(*connect, relay);
    if (!route) std::fprintf(stderr, "%s\n", std::string(kConnectTargetHelp).c_str());
  }
  boost::asio::thread_pool runtime(4);
  std::optional<SessionSetup> setup;
  if (route) {
    auto made = session_setup(runtime.get_executor());
    if (made) {
      setup = std::move(*made);
    } else {
      zk::log::error(kTarget, "cannot connect: {}", made.error().chained_text());
      std::fprintf(stderr, "Cannot connect: %s\n", made.error().chained_text().c_str());
      route.reset();
    }
  }
  zk::Status shown = shell::run_native(support_window_options(), [&](shell::GuiContext& ctx) {
    auto app = std::make_unique<SupportApp>(ctx, std::move(setup));
    if (route) app->open_session(std::move(*route));
    return app;
  });
  // The sessions were told to end when their windows closed; they finish on the runtime.
  runtime.join();
  return shown;
}

}  // namespace zorvik::gui::support
