// The keyboard hook and the session window's own toolkit on Xvfb, in the program's window loop:
// a key the hook took over as it took the keyboard is let go in the window too, and while a key
// held from the picture keeps the keyboard, what is typed into the chat box still reaches it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "native_viewer.hpp"
#include "test_keyboard.hpp"
#include "zk/testsupport/run_tool.hpp"
#include "zk/testsupport/x_client.hpp"
#include "zk/testsupport/xvfb.hpp"
#include "zorvik/gui/viewer/session_window.hpp"

namespace zorvik::gui::viewer {
namespace {

using namespace std::chrono_literals;
namespace ev = zk::client::events;
namespace th = zk::proto::to_host;
using zk::proto::Key;

TEST(SessionKeysNative, KeysTheHookTookAreLetGoInTheWindowAndTheChatBoxStillTypes) {
  auto server = zk::testsupport::Xvfb::start({});
  if (!server) GTEST_SKIP() << "Xvfb cannot start here: " << server.error().chained_text();
  ::setenv("DISPLAY", server->display().c_str(), 1);
  auto x = zk::testsupport::XClient::connect(server->display());
  ASSERT_TRUE(x) << x.error().chained_text();

  Connections connections;
  ViewerContext context;
  context.connector = connections.connector();
  auto shared = std::make_shared<SharedWindow>(
      1, zk::client::ConnectRequest{zk::client::routes::Direct{"pc:1", "pw"}, {}},
      std::move(context), false, 2, false);
  auto& session = *connections.sessions[0].shared;
  session.push_event(ev::Connected{"test-pc", "Linux", "AB:CD", std::nullopt, 1});
  std::vector<std::uint8_t> grey(1280U * 720 * 4, 0x40);
  for (std::size_t i = 3; i < grey.size(); i += 4)
    grey[i] = 0xFF;
  session.publish_picture(
      {std::make_shared<const std::vector<std::uint8_t>>(std::move(grey)), 1, 1280, 720});
  {
    std::lock_guard lock(shared->mutex);
    shared->window.set_chat_open(true);
  }

  std::string failure;
  std::vector<ChatEntry> entries;
  std::thread driver([&] {
    auto window = x->wait_for_window("zorvik-session", 30s);
    auto main = x->wait_for_window("zorvik-test-main", 30s);
    if (!window || !main) {
      failure = "the windows did not open";
      return;
    }
    const auto tool = [&](std::vector<std::string> args) {
      args.insert(args.begin(), {"env", "DISPLAY=" + server->display(), "xdotool"});
      (void)zk::testsupport::run_tool(args, 30s);
    };
    tool({"windowmove", "--sync", std::to_string(main->id), "1500", "850"});
    testing::Keyboard keyboard(server->display());
    const std::string picture_x = std::to_string(window->x + 300);
    const std::string picture_y = std::to_string(window->y + window->height / 2);
    const std::string box_x = std::to_string(window->x + window->width - 200);
    const std::string box_y = std::to_string(window->y + window->height - 40);
    const auto entry_count = [&] {
      std::lock_guard lock(shared->mutex);
      return shared->window.chat_entries().size();
    };

    // Ctrl pressed over the toolbar and released over the picture, after the hook took the
    // keyboard: the window lets go of it as well, so plain typing in the chat box types.
    tool({"mousemove", "--sync", std::to_string(window->x + 640), std::to_string(window->y + 4)});
    if (!eventually([&] { return !keyboard.taken(); })) failure += "; the keyboard was taken";
    tool({"keydown", "ctrl"});
    tool({"mousemove", "--sync", picture_x, picture_y});
    if (!eventually([&] { return keyboard.taken(); })) failure += "; the hook did not take it";
    tool({"keyup", "ctrl"});
    tool({"mousemove", "--sync", box_x, box_y});
    tool({"click", "1"});
    if (!eventually([&] { return !keyboard.taken(); })) failure += "; the keyboard stayed taken";
    tool({"type", "--delay", "30", "hi"});
    tool({"key", "Return"});
    if (!eventually([&] { return entry_count() == 1; })) failure += "; the chat box typed nothing";

    // Shift pressed over the picture keeps the keyboard taken after the pointer has gone to the
    // chat box; what is typed meanwhile still reaches the box, shifted. (A click on the picture
    // takes the keyboard focus from the box.)
    tool({"mousemove", "--sync", picture_x, picture_y});
    tool({"click", "1"});
    if (!eventually([&] { return keyboard.taken(); })) failure += "; the hook did not take it";
    tool({"keydown", "shift"});
    tool({"mousemove", "--sync", box_x, box_y});
    tool({"click", "1"});
    std::this_thread::sleep_for(300ms);
    if (!keyboard.taken()) failure += "; the held Shift did not keep the keyboard";
    tool({"type", "--delay", "30", "ab"});
    tool({"keyup", "shift"});
    if (!eventually([&] { return !keyboard.taken(); })) failure += "; the keyboard stayed taken";
    tool({"key", "Return"});
    if (!eventually([&] { return entry_count() == 2; })) failure += "; the box did not send";
    {
      std::lock_guard lock(shared->mutex);
      entries = shared->window.chat_entries();
    }
    (void)x->request_close(main->id);
    (void)x->request_close(window->id);
  });

  const zk::Status run = run_viewer(shared, true);
  driver.join();
  EXPECT_TRUE(run) << run.error().chained_text();
  EXPECT_EQ(failure, "");
  ASSERT_EQ(entries.size(), 2U);
  EXPECT_EQ(entries[0].text, "hi");
  EXPECT_EQ(entries[1].text, "AB");

  // Of the keys only the two the hook took reached the remote computer, each down and up.
  std::vector<th::KeyEvent> keys;
  for (const auto& m : connections.sent()) {
    if (const auto* k = std::get_if<th::KeyEvent>(&m)) keys.push_back(*k);
  }
  const std::vector<th::KeyEvent> want{
      {Key::Control, true}, {Key::Control, false}, {Key::Shift, true}, {Key::Shift, false}};
  EXPECT_EQ(keys, want);
}

}  // namespace
}  // namespace zorvik::gui::viewer
