// A session window over a real controller session on loopback against the scripted host, driven
// frame by frame on a headless GUI context: what the host sends reaches the window through the
// controller library, and what the window sends reaches the host.
#pragma once

#include <gtest/gtest.h>

#include <imgui.h>

#include <atomic>
#include <cfloat>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>

#include "../../client/tests/scripted_host.hpp"
#include "headless_window.hpp"
#include "zorvik/gui/viewer/session_window.hpp"
#include "zorvik/gui/widgets/widget_record.hpp"

namespace zorvik::gui::viewer {

class LoopbackWindowTest : public HeadlessWindowTest {
 protected:
  // The host to connect to; a test that wants another than the default starts it first.
  zk::client::testing::ScriptedHost& host(
      zk::net::secure::HostHandshakeConfig config = zk::client::testing::password_host()) {
    if (!host_)
      host_ = std::make_unique<zk::client::testing::ScriptedHost>(
          runner_, zk::client::testing::ScriptedHost::Handler{}, std::move(config));
    return *host_;
  }

  std::unique_ptr<SessionWindow> open() {
    environment_->mode = zk::client::kClipboardOff;
    auto& h = host();
    ViewerContext context;
    context.settings = settings_;
    context.connector = [this, address = h.address()](const zk::client::ConnectRequest&,
                                                      zk::client::Wake wake) {
      return zk::client::start_client_session(
          runner_.executor(), zk::client::routes::Direct{address, zk::client::testing::kPassword},
          zk::client::testing::test_identity(), environment_, std::move(wake));
    };
    // Chat lines never ring a real bell here.
    context.chime = [this] { ++chimes_; };
    if (customize_) customize_(context);
    return std::make_unique<SessionWindow>(
        1, zk::client::ConnectRequest{zk::client::routes::Direct{h.address(), ""}, {}},
        std::move(context), false, 2, false);
  }

  // Frames until `done`, at most `limit`: at once while the window asks for a repaint now, as the
  // window loop does, else every 10 ms.
  bool frames_until(SessionWindow& w, const std::function<bool()>& done,
                    std::chrono::seconds limit = std::chrono::seconds(60)) {
    const auto give_up = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > give_up) return false;
      frame(w);
      const auto repaint = ctx_.repaint_deadline();
      if (!repaint || *repaint > std::chrono::steady_clock::now())
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }

  bool connected(SessionWindow& w) {
    return frames_until(w, [&] { return w.state().kind == ConnectionState::Kind::Connected; });
  }

  // What the host got of one kind, in order.
  template <class M>
  std::vector<M> received_of() const {
    std::vector<M> out;
    if (!host_) return out;
    for (auto& m : host_->received()) {
      if (auto* one = std::get_if<M>(&m)) out.push_back(*one);
    }
    return out;
  }

  zk::testsupport::AsyncRunner runner_{2};
  std::shared_ptr<zk::client::testing::FakeEnvironment> environment_ =
      std::make_shared<zk::client::testing::FakeEnvironment>();
  // Changes what the window is given before it opens.
  std::function<void(ViewerContext&)> customize_;
  std::atomic<int> chimes_{0};

 private:
  std::unique_ptr<zk::client::testing::ScriptedHost> host_;
};

}  // namespace zorvik::gui::viewer
