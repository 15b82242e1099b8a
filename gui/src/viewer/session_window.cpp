#include "zorvik/gui/viewer/session_window.hpp"

#include <cmath>
#include <cstdlib>
#include <functional>

#include <fmt/format.h>

#include "zk/base/log.hpp"
#include "zk/proto/device_id.hpp"
#include "zorvik/gui/theme.hpp"
#include "zorvik/gui/tweaks_lookup.hpp"

namespace zorvik::gui::viewer {

namespace {

constexpr std::string_view kTarget = "zorvik::gui::viewer";

// A stable id for the native window of window `number`.
std::uint64_t viewport_id(std::uint64_t number) {
  return std::hash<std::string>{}("viewer") ^ (number * 0x9E3779B97F4A7C15ULL);
}

// A stable id for the file transfer window of window `number`.
std::uint64_t files_viewport_id(std::uint64_t number) {
  return std::hash<std::string>{}("files") ^ (number * 0x9E3779B97F4A7C15ULL);
}

}  // namespace

std::string target_text(const zk::client::Route& route) {
  if (const auto* direct = std::get_if<zk::client::routes::Direct>(&route)) return direct->address;
  if (const auto* server = std::get_if<zk::client::routes::Server>(&route))
    return zk::proto::format_device_id(server->device);
  return zk::proto::format_device_id(std::get<zk::client::routes::PublicRelay>(route).device);
}

SessionWindow::SessionWindow(std::uint64_t number, zk::client::ConnectRequest request,
                             ViewerContext context, bool files_only, std::uint8_t quality,
                             bool fullscreen)
    : context_(std::move(context)),
      number_(number),
      request_(std::move(request)),
      files_only_(files_only),
      quality_(quality),
      sound_on_(context_.sound_bitrate != 0),
      fullscreen_(fullscreen) {
  session_ = context_.connector(request_, present_wake());
  picture_loads_ = chat::PictureLoads(wake());
  title_ = shown_title_ = target_text(request_.route);
  ui_watch_ = diag::watch_ui_thread(fmt::format("session window {} ({})", number_, title_));
  const Instant now = clock();
  diag_at_ = fullscreen_changed_at_ = now;
  focus_until_ = now + std::chrono::seconds(3);
}

SessionWindow::~SessionWindow() {
  if (key_sink_) keyhook::clear_key_sink(key_sink_);
}

void SessionWindow::show_viewport(const std::shared_ptr<SharedWindow>& shared,
                                  shell::GuiContext& ctx) {
  shell::WindowFrame* frame = ctx.window();
  if (!frame) return;
  std::uint64_t number = 0;
  std::string title;
  std::optional<shell::NativeOptions> files;
  {
    std::lock_guard lock(shared->mutex);
    number = shared->window.number_;
    title = shared->window.shown_title_;
    files = shared->window.files_window_options();
  }
  const Tweaks& doc = *tweaks::current();
  shell::NativeOptions options;
  options.title = title;
  options.app_id = "zorvik-session";
  options.inner_size = doc.windows.session;
  options.min_inner_size = doc.windows.session_min;
  options.icon = theme::logo(64);
  options.icon_size = 64;
  options.clear_colour = ImVec4(0x0D / 255.0F, 0x1A / 255.0F, 0x15 / 255.0F, 1.0F);
  frame->show_viewport(viewport_id(number), options,
                       [shared](shell::GuiContext& c) { session_viewport_callback(shared, c); });
  // The file transfer in a native window of its own, while the session window has it open.
  if (files) {
    frame->show_viewport(files_viewport_id(number), *files, [shared](shell::GuiContext& c) {
      std::lock_guard lock(shared->mutex);
      shared->window.files_window_ui(c);
    });
  }
}

void session_viewport_callback(const std::shared_ptr<SharedWindow>& shared,
                               shell::GuiContext& ctx) {
  std::lock_guard lock(shared->mutex);
  // The drawing keys leave the next frame's input before the toolkit and the remote see it.
  if (shell::WindowFrame* frame = ctx.window()) {
    frame->set_event_filter(
        [weak = std::weak_ptr<SharedWindow>(shared)](std::vector<shell::InputEvent>& events) {
          if (auto window = weak.lock()) {
            std::lock_guard held(window->mutex);
            window->window.take_drawing_keys(events);
          }
        });
  }
  shared->window.ui(ctx);
}

zk::client::Wake SessionWindow::wake() const {
  return [target = wake_target_] {
    std::shared_ptr<shell::RepaintLink> link;
    {
      std::lock_guard lock(target->mutex);
      link = target->link;
    }
    if (link) link->request_repaint();
  };
}

zk::client::Wake SessionWindow::present_wake() const {
  return [target = wake_target_] {
    std::shared_ptr<shell::RepaintLink> link;
    {
      std::lock_guard lock(target->mutex);
      link = target->link;
    }
    if (link) link->request_present();
  };
}

void SessionWindow::set_state(ConnectionState state) {
  if (state == state_) return;
  zk::log::info(kTarget, "session window {}: {} -> {}", number_, state_text(state_),
                state_text(state));
  state_ = std::move(state);
}

void SessionWindow::close() {
  if (open_) zk::log::info(kTarget, "session window {}: closing", number_);
  finish_session_log();
  if (session_.stop) session_.stop->notify();
  for (auto& old : draining_) {
    if (old.stop) old.stop->notify();
  }
  open_ = false;
  {
    std::lock_guard lock(wake_target_->mutex);
    wake_target_->link.reset();
  }
  if (key_sink_) {
    keyhook::clear_key_sink(key_sink_);
    key_sink_.reset();
  }
}

void SessionWindow::send(zk::proto::ControllerToHost message) const {
  session_.send(std::move(message));
}

host::chat::ChatStore& SessionWindow::chat_store() {
  if (!chat_store_) {
    const std::string label = remote_name_.empty() ? target_text(request_.route) : remote_name_;
    const std::string peer = chat_name_ ? fmt::format("{} on {}", *chat_name_, label) : label;
    chat_store_ =
        std::make_unique<host::chat::ChatStore>(context_.settings->chat_history_folder, peer);
    for (const auto& keeper : log_keepers_) {
      if (auto noted = chat_store_->note(
              fmt::format("🔒 {} keeps a log of this session, its chat included.", keeper));
          !noted) {
        zk::log::warn(kTarget, "session window {}: cannot keep the chat: {}", number_,
                      noted.error().chained_text());
      }
    }
  }
  return *chat_store_;
}

void SessionWindow::store_chat_message(const std::string& author, const std::string& message) {
  if (auto kept = chat_store().message(author, message); !kept) {
    zk::log::warn(kTarget, "session window {}: cannot keep the chat: {}", number_,
                  kept.error().chained_text());
  }
}

void SessionWindow::run_macro_text(const std::string& text) {
  // The gate is brought up to date first, so a run asked for in this frame sees the window as
  // it is now.
  macro_gate_->set(state_.kind == ConnectionState::Kind::Connected && input_allowed());
  for (auto& problem :
       context_.spawn_macro(MacroRun{context_.runtime, session_.outgoing, text, macro_gate_}))
    add_notice(std::move(problem));
}

std::string SessionWindow::remote_key() const {
  if (const auto* direct = std::get_if<zk::client::routes::Direct>(&request_.route)) {
    std::string key = direct->address;
    for (char& c : key)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return key;
  }
  if (const auto* server = std::get_if<zk::client::routes::Server>(&request_.route))
    return server->device;
  return std::get<zk::client::routes::PublicRelay>(request_.route).device;
}

void SessionWindow::toggle_files() {
  files_open_ = !files_only_;
}

void SessionWindow::confirm_password() {
  // An empty field is no attempt.
  if (password_input_.empty()) return;
  zk::client::ConnectRequest again = request_;
  // Every route takes the typed password, the relayed ones as the password they now have.
  std::visit([&](auto& route) { route.password = password_input_; }, again.route);
  password_input_.clear();
  early_password_.clear();
  pending_reconnect_ = std::move(again);
}

std::string SessionWindow::texture_name() const {
  return fmt::format("remote-{}", number_);
}

}  // namespace zorvik::gui::viewer
