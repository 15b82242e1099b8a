// Session handles and a native window for session windows under test: the connector makes
// handles without any connection, and the test reads what the window queued for the host.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <fmt/format.h>

#include "zorvik/gui/viewer/session_window.hpp"

namespace zorvik::gui::viewer {

// What the window connected to, and the handles it got.
struct Connections {
  std::vector<zk::client::ConnectRequest> requests;
  std::vector<zk::base::Receiver<zk::proto::ControllerToHost>> outgoing;
  // What each handle's window asked of its clipboard worker.
  std::vector<zk::base::Receiver<zk::client::ClipboardRequest>> clipboard;
  std::vector<zk::client::ClientSession> sessions;
  // With `with_bulk`, each handle's bulk queue (file pieces, chat pictures) too; without it, what
  // goes there is refused as on a closed session.
  bool with_bulk = false;
  std::vector<zk::base::Receiver<zk::proto::ControllerToHost>> bulk;
  // The wake each handle's session was given, for the test to call as the session's threads do.
  std::vector<zk::client::Wake> wakes;

  Connector connector() {
    return [this](const zk::client::ConnectRequest& request, zk::client::Wake wake) {
      wakes.push_back(std::move(wake));
      auto [tx, rx] = zk::base::make_queue<zk::proto::ControllerToHost>();
      zk::client::ClientSession session;
      session.outgoing = std::move(tx);
      auto [clip_tx, clip_rx] = zk::base::make_queue<zk::client::ClipboardRequest>();
      session.clipboard_commands = std::move(clip_tx);
      if (with_bulk) {
        auto [bulk_tx, bulk_rx] = zk::base::make_queue<zk::proto::ControllerToHost>();
        session.bulk = std::move(bulk_tx);
        bulk.push_back(std::move(bulk_rx));
      }
      clipboard.push_back(std::move(clip_rx));
      session.shared = std::make_shared<zk::client::SessionShared>();
      session.keys = std::make_shared<zk::client::KeyTracker>();
      session.stop = std::make_shared<zk::client::StopNotice>();
      requests.push_back(request);
      outgoing.push_back(std::move(rx));
      sessions.push_back(session);
      return session;
    };
  }
  std::vector<zk::proto::ControllerToHost> bulk_sent(std::size_t which = 0) {
    std::vector<zk::proto::ControllerToHost> out;
    while (auto m = bulk.at(which).try_pop())
      out.push_back(std::move(*m));
    return out;
  }
  std::vector<zk::proto::ControllerToHost> sent(std::size_t which = 0) {
    std::vector<zk::proto::ControllerToHost> out;
    while (auto m = outgoing.at(which).try_pop())
      out.push_back(std::move(*m));
    return out;
  }
};

// A native window as the frame sees it, with input the test gives.
class FakeFrame final : public shell::WindowFrame {
 public:
  const std::vector<shell::InputEvent>& events() const override { return events_; }
  const std::vector<shell::InputEvent>& chords() const override { return chords_; }
  const std::vector<shell::FileDrop>& drops() const override { return drops_; }
  bool focused() const override { return focused_; }
  bool close_requested() const override { return close_; }
  bool fullscreen() const override { return false; }
  bool minimized() const override { return false; }
  std::array<int, 2> inner_size() const override { return inner_; }
  std::uint32_t x11_window() const override { return 0; }
  void set_title(const std::string& title) override { title_ = title; }
  void focus() override {}
  void set_fullscreen(bool) override {}
  void set_pointer_locked(bool on) override { locked_ = on; }
  void move_pointer(float x, float y) override { moved_to_ = std::array{x, y}; }
  void set_chord_filter(shell::ChordFilter) override {}
  void show_viewport(std::uint64_t id, const shell::NativeOptions& options,
                     shell::ViewportDraw draw) override {
    if (keep_viewports_) kept.emplace_back(id, options, std::move(draw));
  }
  void request_root_repaint() override {}

  std::vector<shell::InputEvent> events_, chords_;
  std::vector<shell::FileDrop> drops_;
  bool close_ = false;
  bool focused_ = true;
  bool locked_ = false;
  std::optional<std::array<float, 2>> moved_to_;
  std::string title_;
  std::array<int, 2> inner_{1280, 800};
  // With `keep_viewports_`, the windows shown beside this one, as a main window keeps them.
  bool keep_viewports_ = false;
  std::vector<std::tuple<std::uint64_t, shell::NativeOptions, shell::ViewportDraw>> kept;
};

// A session window to `address` through the connections' fake sessions; `change` adjusts what
// the window is given first.
inline std::shared_ptr<SharedWindow> open_shared_window(
    Connections& connections, std::string address = "pc:1", std::string password = "",
    const std::function<void(ViewerContext&)>& change = {}) {
  ViewerContext context;
  context.connector = connections.connector();
  if (change) change(context);
  return std::make_shared<SharedWindow>(
      connections.sessions.size() + 1,
      zk::client::ConnectRequest{
          zk::client::routes::Direct{std::move(address), std::move(password)}, {}},
      std::move(context), false, 2, false);
}

// Settings with the toolbar floating, so the picture has the whole window.
inline std::shared_ptr<SettingsView> floating_toolbar_settings() {
  auto settings = std::make_shared<SettingsView>();
  settings->floating_toolbar = true;
  return settings;
}

// A `width` x `height` picture of one opaque grey.
inline std::shared_ptr<const std::vector<std::uint8_t>> grey_picture(std::uint32_t width,
                                                                     std::uint32_t height,
                                                                     std::uint8_t grey) {
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4, grey);
  for (std::size_t i = 3; i < rgba.size(); i += 4)
    rgba[i] = 0xFF;
  return std::make_shared<const std::vector<std::uint8_t>>(std::move(rgba));
}

// The session connected at `level` to "test-pc".
inline void connect_session(zk::client::SessionShared& session,
                            zk::proto::AccessLevel level = zk::proto::AccessLevel::Control) {
  session.push_event(
      zk::client::events::Connected{"test-pc", "Linux", "AB:CD", std::nullopt, level});
}

// `n` displays named "Display 1" and on (padded with x to `name_size`), the first primary.
inline std::vector<zk::proto::DisplayInfo> displays(std::uint32_t n, std::size_t name_size = 0) {
  std::vector<zk::proto::DisplayInfo> out;
  for (std::uint32_t i = 0; i < n; ++i) {
    std::string name = fmt::format("Display {}", i + 1);
    if (name_size > name.size()) name.resize(name_size, 'x');
    out.push_back({i, name, 1920, 1080, i == 0});
  }
  return out;
}

}  // namespace zorvik::gui::viewer
