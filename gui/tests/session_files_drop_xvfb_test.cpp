// Files dragged from another program onto a session's windows on Xvfb, over XDND as a file
// manager does it: those dropped on its file transfer window, a native window of its own, are
// sent to the host, never replacing what is there; one dropped on the session window's remote
// picture is not. The window runs in the
// program's own window loop in this process, its session a scripted one whose queues the test
// reads.
#include <gtest/gtest.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <chrono>
#include <fstream>
#include <map>
#include <string>
#include <thread>

#include "native_viewer.hpp"
#include "screen_regions.hpp"
#include "zk/proto/version.hpp"
#include "zk/testsupport/run_tool.hpp"
#include "zk/testsupport/temp_dir.hpp"
#include "zk/testsupport/x_client.hpp"
#include "zk/testsupport/xdnd_source.hpp"
#include "zk/testsupport/xvfb.hpp"
#include "zorvik/gui/viewer/session_window.hpp"

namespace zorvik::gui::viewer {
namespace {

using namespace std::chrono_literals;
namespace ev = zk::client::events;
namespace th = zk::proto::to_host;
namespace fs = std::filesystem;

void write(const fs::path& path, const std::string& body) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << body;
}

TEST(SessionFilesDrop, FilesDroppedOnTheFileTransferWindowGoToTheHostWithoutReplacing) {
  auto server = zk::testsupport::Xvfb::start({});
  if (!server) GTEST_SKIP() << "Xvfb cannot start here: " << server.error().chained_text();
  ::setenv("DISPLAY", server->display().c_str(), 1);
  auto x = zk::testsupport::XClient::connect(server->display());
  ASSERT_TRUE(x) << x.error().chained_text();
  auto source = zk::testsupport::XdndSource::connect(server->display());
  ASSERT_TRUE(source) << source.error().chained_text();

  // Names a URI must carry percent-encoded: a space, non-ASCII letters, a percent sign.
  zk::testsupport::TempDir here;
  const std::map<std::string, std::string> files{{"a b.txt", "spaced"},
                                                 {"Gr\xC3\xBC\xC3\x9F"
                                                  "e \xE2\x98\x83.txt",
                                                  "snow"},
                                                 {"100%.txt", "all"},
                                                 {"box/in.txt", "inside"}};
  for (const auto& [name, body] : files)
    write(here.path() / name, body);
  write(here.path() / "beside.txt", "not this");

  boost::asio::io_context runtime;
  auto work = boost::asio::make_work_guard(runtime);
  std::thread runner([&] { runtime.run(); });

  Connections connections;
  connections.with_bulk = true;
  ViewerContext context;
  context.connector = connections.connector();
  context.runtime = runtime.get_executor();
  auto settings = std::make_shared<SettingsView>();
  settings->floating_toolbar = true;
  context.settings = settings;
  auto shared = std::make_shared<SharedWindow>(
      1, zk::client::ConnectRequest{zk::client::routes::Direct{"pc:1", ""}, {}}, std::move(context),
      false, 2, false);
  connections.sessions[0].shared->peer_protocol.store(zk::proto::kProtocolVersion);
  connections.sessions[0].shared->push_event(
      ev::Connected{"test-pc", "Linux", "AB:CD", std::nullopt, 1});
  shared->window.toggle_files();

  std::map<std::string, std::string> uploaded;
  std::map<std::string, bool> replacing;
  zk::testsupport::XdndOutcome beside, on_window;
  std::string failure;
  std::string files_title;
  std::thread driver([&] {
    auto window = x->wait_for_window("zorvik-session", 30s);
    auto main = x->wait_for_window("zorvik-test-main", 30s);
    if (!window || !main) {
      failure = "the windows did not open";
      return;
    }
    (void)zk::testsupport::run_tool({"env", "DISPLAY=" + server->display(), "xdotool", "windowmove",
                                     "--sync", std::to_string(main->id), "1500", "850"},
                                    30s);
    // The window asks for the host's home folder; the host answers it, holding one of the names.
    const bool listed = eventually([&] {
      for (auto& m : connections.sent())
        if (std::holds_alternative<th::ListFolder>(m)) return true;
      return false;
    });
    if (!listed) {
      failure = "the file transfer did not ask for the host's home folder";
    } else {
      connections.sessions[0].shared->push_event(
          ev::FolderListing{{"/home/them", {{"a b.txt", false, 3}}, std::nullopt}});
    }
    (void)eventually([&] {
      std::lock_guard lock(shared->mutex);
      auto* transfer = shared->window.file_transfer();
      if (!transfer || transfer->remote.path != "/home/them") return false;
      // A "Replace them" answered earlier must not carry over to what is dropped.
      transfer->replace_choice = files::ReplaceChoice::Replace;
      return true;
    });

    // The file transfer is a native window of its own, titled for the remote computer, in its
    // own background.
    auto files_window = x->wait_for_window("zorvik-files", 30s);
    if (files_window) {
      // Moved off the session window's corner, so that both show.
      (void)zk::testsupport::run_tool(
          {"env", "DISPLAY=" + server->display(), "xdotool", "windowmove", "--sync",
           std::to_string(files_window->id), "180", "140"},
          30s);
      files_window = x->wait_for_window("zorvik-files", 30s);
      // What the move uncovered is drawn again by the session window's next frame.
      std::this_thread::sleep_for(1200ms);
    }
    if (!files_window) {
      failure += "; the file transfer window did not open";
      (void)x->request_close(main->id);
      (void)x->request_close(window->id);
      return;
    }
    files_title = zk::testsupport::run_tool({"env", "DISPLAY=" + server->display(), "xdotool",
                                             "getwindowname", std::to_string(files_window->id)},
                                            30s)
                      .out;
    testing::ScreenReader screen(server->display());
    const testing::Box inside{files_window->x, files_window->y,
                              files_window->x + files_window->width,
                              files_window->y + files_window->height};
    const testing::Rgb fill = testing::rgb(0x12211C);
    const auto shown = [&](const testing::Shot& s) { return s.count(inside, fill, 1) > 2000; };
    const testing::Shot shot = screen.when(shown, 30s);
    shot.keep("file-transfer-window");
    if (!shown(shot)) {
      shot.keep("session-files-drop");
      failure += "; the file transfer window is not shown";
    }

    const auto drag = [&](const zk::testsupport::XWindow& target, int wx, int wy,
                          const std::vector<std::string>& uris) {
      const auto at_x = static_cast<std::int16_t>(target.x + wx);
      const auto at_y = static_cast<std::int16_t>(target.y + wy);
      // The pointer is where the drag is, as during a person's drag.
      (void)x->move_pointer(at_x, at_y);
      auto outcome = source->drop(target.id, at_x, at_y, uris);
      return outcome ? *outcome : zk::testsupport::XdndOutcome{};
    };
    // On the session window's remote picture, where the file transfer window does not lie.
    beside = drag(*window, 60, window->height - 30,
                  {zk::testsupport::file_uri(here.path() / "beside.txt")});
    std::vector<std::string> uris;
    for (const char* name : {"a b.txt",
                             "Gr\xC3\xBC\xC3\x9F"
                             "e \xE2\x98\x83.txt",
                             "100%.txt", "box"})
      uris.push_back(zk::testsupport::file_uri(here.path() / name));
    on_window = drag(*files_window, 500, 400, uris);

    // Each file's announcement and its pieces, until all four have ended.
    std::map<std::uint32_t, std::string> paths;
    std::size_t ended = 0;
    (void)eventually(
        [&] {
          for (auto& m : connections.bulk_sent()) {
            if (auto* u = std::get_if<th::UploadTo>(&m)) {
              paths[u->id] = u->path;
              replacing[u->path] = u->replace;
              uploaded[u->path];
            } else if (auto* c = std::get_if<th::UploadChunk>(&m)) {
              uploaded[paths[c->id]].append(c->data.begin(), c->data.end());
            } else if (std::holds_alternative<th::UploadEnd>(m)) {
              ++ended;
            }
          }
          return ended >= files.size();
        },
        30s);
    // Nothing more comes of the drop beside the window.
    std::this_thread::sleep_for(300ms);
    for (auto& m : connections.bulk_sent())
      if (auto* u = std::get_if<th::UploadTo>(&m)) uploaded[u->path];
    (void)x->request_close(files_window->id);
    (void)x->request_close(main->id);
    (void)x->request_close(window->id);
  });
  const auto status = run_viewer(shared, true);
  driver.join();
  work.reset();
  runtime.stop();
  runner.join();
  ASSERT_TRUE(status) << status.error().chained_text();
  ASSERT_TRUE(failure.empty()) << failure;

  EXPECT_EQ(files_title, "File transfer — test-pc — Zorvik\n");
  // Both drops were taken as drops; only the one on the file transfer window was sent.
  EXPECT_TRUE(beside.accepted_position && beside.data_taken && beside.finished);
  EXPECT_TRUE(on_window.accepted_position && on_window.data_taken && on_window.finished);
  std::map<std::string, std::string> want;
  for (const auto& [name, body] : files)
    want["/home/them/" + name] = body;
  EXPECT_EQ(uploaded, want);
  for (const auto& [path, replace] : replacing)
    EXPECT_FALSE(replace) << path;
}

}  // namespace
}  // namespace zorvik::gui::viewer
