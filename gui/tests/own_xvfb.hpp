// Tests on an X server of their own: one Xvfb, the process's DISPLAY set to it, and a client on
// it to find the windows the test opens.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "zk/testsupport/run_tool.hpp"
#include "zk/testsupport/x_client.hpp"
#include "zk/testsupport/xvfb.hpp"

namespace zorvik::gui {

// Starts an Xvfb of `screen` ("WxHxD") into `server` and a client on it into `x`. False when
// there is none: the test is skipped where Xvfb cannot start here, failed where no client could
// connect.
inline bool start_xvfb(const std::string& screen, std::optional<zk::testsupport::Xvfb>& server,
                       std::optional<zk::testsupport::XClient>& x) {
  zk::testsupport::XvfbOptions options;
  options.screen = screen;
  auto started = zk::testsupport::Xvfb::start(options);
  if (!started) {
    [&] { GTEST_SKIP() << "Xvfb cannot start here: " << started.error().chained_text(); }();
    return false;
  }
  server.emplace(std::move(*started));
  auto client = zk::testsupport::XClient::connect(server->display());
  if (!client) {
    ADD_FAILURE() << client.error().chained_text();
    return false;
  }
  x.emplace(std::move(*client));
  return true;
}

class OwnXvfbTest : public ::testing::Test {
 protected:
  virtual std::string screen() const { return "1920x1080x24"; }

  void SetUp() override {
    if (!start_xvfb(screen(), server_, x_)) return;
    ::setenv("DISPLAY", server_->display().c_str(), 1);
  }

  const std::string& display() const { return server_->display(); }

  // xdotool on this server.
  zk::testsupport::ToolRun xdotool(std::vector<std::string> args) const {
    args.insert(args.begin(), {"env", "DISPLAY=" + display(), "xdotool"});
    return zk::testsupport::run_tool(args, std::chrono::seconds(30));
  }

  // The small main window of the window loop moved out of the session window's way.
  void move_out_of_the_way(std::uint32_t main) const {
    (void)xdotool({"windowmove", "--sync", std::to_string(main), "1500", "850"});
  }

  std::optional<zk::testsupport::Xvfb> server_;
  std::optional<zk::testsupport::XClient> x_;
};

}  // namespace zorvik::gui
