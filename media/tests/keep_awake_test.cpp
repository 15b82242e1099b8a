#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <xcb/screensaver.h>
#include <xcb/xcb.h>

#include "zk/media/keep_awake.hpp"
#include "zk/testsupport/child_process.hpp"
#include "zk/testsupport/log_capture.hpp"
#include "zk/testsupport/x_client.hpp"
#include "zk/testsupport/xvfb.hpp"

namespace zk::media {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;
using testsupport::ChildProcess;
using testsupport::LogCapture;
using testsupport::XClient;
using testsupport::Xvfb;

// Asks the server whether its screen saver is on, as a screen-saver client would.
class SaverProbe {
 public:
  explicit SaverProbe(const std::string& display) : c_(xcb_connect(display.c_str(), nullptr)) {}
  ~SaverProbe() { xcb_disconnect(c_); }
  bool on() {
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    auto* r = xcb_screensaver_query_info_reply(c_, xcb_screensaver_query_info(c_, root), nullptr);
    const bool is_on = r != nullptr && r->state == XCB_SCREENSAVER_STATE_ON;
    std::free(r);
    return is_on;
  }
  // Polls the server's own timer, which only real time moves.
  bool becomes_on_within(milliseconds limit) {
    const auto deadline = steady_clock::now() + limit;
    while (steady_clock::now() < deadline) {
      if (on()) return true;
      std::this_thread::sleep_for(milliseconds(50));
    }
    return on();
  }

 private:
  xcb_connection_t* c_;
};

std::string pointer_location(const std::string& display) {
  ChildProcess xdotool({"env", "DISPLAY=" + display, "xdotool", "getmouselocation"});
  std::string line = xdotool.line();
  xdotool.wait();
  return line.substr(0, line.find(" screen:"));
}

TEST(KeepAwake, HoldsTheScreenSaverOffUntilReleased) {
  auto server = Xvfb::start();
  if (!server) GTEST_SKIP() << "Xvfb cannot start here: " << server.error().chained_text();
  const std::string display = server->display();
  ChildProcess xset({"env", "DISPLAY=" + display, "xset", "s", "1"});
  ASSERT_EQ(xset.wait(), 0);
  auto client = XClient::connect(display);
  ASSERT_TRUE(client);
  ASSERT_TRUE(client->move_pointer(300, 400));
  SaverProbe saver(display);
  ASSERT_TRUE(saver.becomes_on_within(milliseconds(5000))) << "xset s 1 did not take";

  LogCapture log;
  {
    KeepAwake guard = keep_display_awake(display.c_str());
    ASSERT_TRUE(guard.active());
    EXPECT_FALSE(saver.on()) << "the display was not woken";
    EXPECT_FALSE(saver.becomes_on_within(milliseconds(1500)));
    guard.renew();
    EXPECT_FALSE(saver.on());
    EXPECT_EQ(pointer_location(display), "x:300 y:400");
  }
  EXPECT_TRUE(saver.becomes_on_within(milliseconds(5000)));
  EXPECT_EQ(
      log.matching("INFO zk_media::power: display keep-awake requested for this session").size(),
      1u);
}

TEST(KeepAwake, RenewsEveryTwentySeconds) {
  auto server = Xvfb::start();
  if (!server) GTEST_SKIP() << "Xvfb cannot start here: " << server.error().chained_text();
  KeepAwake guard = keep_display_awake(server->display().c_str());
  ASSERT_TRUE(guard.active());
  using std::chrono::seconds;
  const steady_clock::time_point t0(std::chrono::hours(1));  // any clock the caller goes by
  EXPECT_FALSE(guard.renew_if_due(t0));                      // starts the count
  EXPECT_FALSE(guard.renew_if_due(t0 + seconds(20)));
  EXPECT_FALSE(guard.renew_if_due(t0 - seconds(5)));  // a clock that went back
  EXPECT_TRUE(guard.renew_if_due(t0 + seconds(21)));
  EXPECT_FALSE(guard.renew_if_due(t0 + seconds(40)));  // counted from the renewal
  EXPECT_TRUE(guard.renew_if_due(t0 + seconds(42)));

  KeepAwake moved = std::move(guard);
  EXPECT_TRUE(moved.active());
}

TEST(KeepAwake, WithoutADisplayHoldsNothing) {
  KeepAwake guard = keep_display_awake(":4095");
  EXPECT_FALSE(guard.active());
  guard.renew();
  EXPECT_FALSE(guard.renew_if_due(steady_clock::now() + std::chrono::hours(1)));
}

}  // namespace
}  // namespace zk::media
