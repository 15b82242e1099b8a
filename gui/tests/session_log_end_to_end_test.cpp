// The log the controller's side keeps of each connection of a session window: the window runs
// frame by frame in this process against a real host sharing Xvfb A over loopback, the first
// connection through a forwarder that then resets it. The log of each connection is read back
// event by event from what the organisation's test server received, and the upload's outcome from
// the program's own log file.
#include <gtest/gtest.h>

#include <imgui.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "loopback_window.hpp"
#include "xvfb_sharing.hpp"
#include "zk/base/log.hpp"
#include "zk/media/png_encode.hpp"
#include "zk/testsupport/eventually.hpp"
#include "zk/testsupport/tcp_forwarder.hpp"
#include "zk/testsupport/temp_dir.hpp"
#include "zk/testsupport/test_server.hpp"
#include "zk/testsupport/xvfb.hpp"

namespace zorvik::gui::viewer {
namespace {

using namespace std::chrono_literals;
using xvfb_testing::SharingHost;
using xvfb_testing::slurp;
using Kind = ConnectionState::Kind;
namespace fs = std::filesystem;

constexpr const char* kKeeper = "Example IT";
constexpr const char* kUser = "Helper One";
constexpr const char* kNote = "🔒 Example IT keeps a log of this session, its chat included.";

std::vector<std::uint8_t> grey_png() {
  std::vector<std::uint8_t> pixels(std::size_t{8} * 8 * 4, 128);
  return *zk::media::encode_png(8, 8, pixels);
}

// Every chat transcript under `folder`, one after the other.
std::string transcripts_under(const fs::path& folder) {
  std::string all;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (it->path().filename() == "conversation.md") all += slurp(it->path());
  }
  return all;
}

class FakeDialogs final : public shell::FileDialogs {
 public:
  zk::Result<std::optional<fs::path>> open_file(const std::string&,
                                                const shell::FileFilter&) override {
    return chosen;
  }
  zk::Result<std::optional<fs::path>> save_file(const std::string&, const std::string&,
                                                const shell::FileFilter&) override {
    return std::optional<fs::path>{};
  }
  std::optional<fs::path> chosen;
};

// One event of an uploaded log as a line: "kind | who | text".
std::vector<std::string> event_lines(const nlohmann::json& log) {
  std::vector<std::string> out;
  for (const auto& e : log.at("events"))
    out.push_back(e.at("kind").get<std::string>() + " | " + e.at("who").get<std::string>() + " | " +
                  e.at("text").get<std::string>());
  return out;
}

class SessionLogEndToEnd : public LoopbackWindowTest {
 protected:
  void SetUp() override {
    LoopbackWindowTest::SetUp();
    zk::testsupport::XvfbOptions options;
    options.screen = "640x480x24";
    auto started = zk::testsupport::Xvfb::start(options);
    if (!started) GTEST_SKIP() << "Xvfb cannot start here: " << started.error().chained_text();
    a_.emplace(std::move(*started));
    // The program's log goes to a file, as the program writes it.
    auto file = zk::log::rotate_log_file(log_path());
    ASSERT_TRUE(file) << file.error().chained_text();
    zk::log::replace_for_tests(zk::log::file_sink(std::move(*file)),
                               zk::log::Filter(zk::log::Level::Info));
    fs::create_directories(a_home());
    fs::create_directories(b_home());
  }
  void TearDown() override {
    // What the program logged, to tell why.
    if (HasFailure()) std::cerr << slurp(log_path());
    zk::log::replace_for_tests(zk::log::stderr_sink(), zk::log::Filter(zk::log::Level::Off));
  }

  // Enter pressed and released over two frames, as the window's keyboard backend reports it.
  void enter(SessionWindow& w, ImVec2 at) {
    constexpr int kEnter = 257;
    ctx_.make_current();
    ImGuiIO& io = ImGui::GetIO();
    io.KeyMap[ImGuiKey_Enter] = kEnter;
    io.KeysDown[kEnter] = true;
    frame(w, {}, at);
    ctx_.make_current();
    ImGui::GetIO().KeysDown[kEnter] = false;
    frame(w, {}, at);
  }

  fs::path log_path() const { return root_.path() / "zorvik-support.log"; }
  fs::path a_home() const { return root_.path() / "a"; }
  fs::path b_home() const { return root_.path() / "b"; }
  // The lines of the program's log file holding `part`.
  std::vector<std::string> log_lines(std::string_view part) const {
    std::vector<std::string> out;
    std::ifstream in(log_path());
    for (std::string line; std::getline(in, line);)
      if (line.find(part) != std::string::npos) out.push_back(line);
    return out;
  }

  zk::testsupport::TempDir root_;
  std::optional<zk::testsupport::Xvfb> a_;
};

TEST_F(SessionLogEndToEnd, EachConnectionsLogIsFinishedAndUploadedWithItsEvents) {
  zk::testsupport::TestServer server({});
  server.add_account("token-1", "helper");
  const fs::path home = a_home();
  const fs::path history = root_.path() / "a-chats";
  SharingHost sharing(
      a_->display(),
      [history](settings::Config& c) {
        c.chat_history = true;
        c.chat_history_dir = history;
      },
      [home](host::session::SessionSeams& seams) {
        seams.start_folder = [home] { return home; };
        seams.downloads_folder = [home] { return home / "Downloads"; };
      });
  ASSERT_TRUE(sharing.wait([&] { return sharing.host->status().direct_port == sharing.port; }));
  std::ofstream(a_home() / "notes.txt", std::ios::binary) << std::string(1536, 'n');

  // The first connection goes through a network that will reset it; the second straight on.
  zk::testsupport::TcpForwarder network(sharing.port);
  int connections = 0;
  environment_->mode = zk::client::kClipboardOff;
  auto dialogs = std::make_shared<FakeDialogs>();
  settings_->session_log_target.set(SessionLogTarget{server.url(), "token-1", kKeeper, kUser});
  ViewerContext context;
  context.settings = settings_;
  context.runtime = runner_.executor();
  context.chime = [] {};
  context.dialogs = dialogs;
  context.connector = [&](const zk::client::ConnectRequest& request, zk::client::Wake wake) {
    const std::uint16_t port = connections++ == 0 ? network.port() : sharing.port;
    // Each connection with the host's one-time password of the moment.
    return zk::client::start_client_session(
        runner_.executor(),
        zk::client::routes::Direct{"127.0.0.1:" + std::to_string(port), sharing.host->status().otp},
        request.identity, environment_, std::move(wake));
  };
  auto identity = zk::client::identity_from_keys(kUser, settings::DeviceKeys::generate());
  ASSERT_TRUE(identity);
  SessionWindow w(1,
                  zk::client::ConnectRequest{zk::client::routes::Direct{"test-pc:7070", "x"},
                                             std::move(*identity)},
                  std::move(context), false, 2, false);
  auto session_id = [&] {
    const auto status = sharing.host->status();
    return status.sessions.empty() ? std::uint64_t{0} : status.sessions[0].id;
  };
  auto host_has = [&](const std::string& text) {
    for (const auto& line : sharing.host->chat_lines())
      if (line.text == text) return true;
    return false;
  };
  auto on_window = [&](const std::function<bool()>& done) {
    return frames_until(w, [&] {
      sharing.events->pop_wait_for(1ms);
      return done();
    });
  };

  // ---- The first connection ----
  ASSERT_TRUE(connected(w));
  ASSERT_NE(w.session_log(), nullptr);
  ASSERT_TRUE(on_window([&] { return session_id() != 0; }));
  const std::uint64_t first = session_id();
  // The host's first word: the session starts watching, control comes when asked for.
  ASSERT_TRUE(on_window([&] { return w.access_level() == 0; }));
  // This side keeps the log, first of those who do.
  ASSERT_FALSE(w.log_keepers().empty());
  EXPECT_EQ(w.log_keepers()[0], kKeeper);

  // The chat both ways: a line from A, one typed here, and a picture each way.
  sharing.host->send_chat(first, "hello from A");
  ASSERT_TRUE(on_window([&] { return !w.chat_entries().empty(); }));
  w.set_chat_open(true);
  frame(w);
  frame(w);
  const auto clip = find(w, "📎");
  ASSERT_TRUE(clip);
  const ImVec2 box(clip->interact.min_x + 40.0F, clip->interact.max_y + 24.0F);
  frame(w, {}, box);
  frame(w, {}, box, true);
  frame(w, {}, box, false);
  ctx_.make_current();
  ImGui::GetIO().AddInputCharactersUTF8("hello from B");
  frame(w, {}, box);
  enter(w, box);
  EXPECT_TRUE(on_window([&] { return host_has("hello from B"); }));
  // The host was told who keeps the log, and its transcript says so.
  EXPECT_TRUE(
      on_window([&] { return transcripts_under(history).find(kNote) != std::string::npos; }));
  ASSERT_TRUE(sharing.host->send_picture(first, "from-a.png", grey_png()));
  ASSERT_TRUE(on_window([&] {
    for (const auto& e : w.chat_entries())
      if (!e.mine && e.text == "from-a.png") return true;
    return false;
  }));
  {
    const auto png = grey_png();
    std::ofstream(b_home() / "from-b.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  }
  dialogs->chosen = b_home() / "from-b.png";
  click(w, "📎");
  ASSERT_TRUE(on_window([&] {
    // The one from here: A's own picture is in its chat too.
    for (const auto& line : sharing.host->chat_lines())
      if (line.picture && !line.mine) return true;
    return false;
  }));

  // Control taken back by the person at A, and given again.
  sharing.host->take_back_control(first);
  ASSERT_TRUE(on_window([&] { return w.access_level() == 0; }));
  sharing.host->give_control(first, std::nullopt);
  ASSERT_TRUE(on_window([&] { return w.access_level() != 0; }));

  // A file copied here from A.
  w.toggle_files();
  ASSERT_TRUE(on_window([&] { return w.file_transfer() != nullptr; }));
  w.file_transfer()->fetch_file((a_home() / "notes.txt").string(), b_home() / "notes.txt", 1536);
  ASSERT_TRUE(on_window([&] {
    std::error_code ec;
    return fs::file_size(b_home() / "notes.txt", ec) == 1536 && !w.file_transfer()->busy();
  }));

  w.set_chat_open(false);

  // The network resets the connection: the window stays, and its Reconnect finishes the first
  // log before the second connection begins one of its own.
  network.reset_all();
  ASSERT_TRUE(on_window([&] { return w.state().kind == Kind::Closed; }));
  EXPECT_TRUE(w.connection_lost());
  ASSERT_NE(w.session_log(), nullptr) << "the log ended before the window reconnected";
  EXPECT_TRUE(server.session_logs().empty());
  ASSERT_TRUE(sharing.wait([&] { return sharing.host->status().sessions.empty(); }));
  click(w, "Reconnect");
  ASSERT_TRUE(on_window([&] { return server.session_logs().size() == 1; }));

  // ---- The second connection ----
  ASSERT_TRUE(connected(w));
  ASSERT_NE(w.session_log(), nullptr);
  ASSERT_TRUE(on_window([&] { return session_id() != 0 && w.access_level() == 0; }));
  sharing.host->send_chat(session_id(), "still there?");
  ASSERT_TRUE(on_window([&] {
    for (const auto& e : w.chat_entries())
      if (e.text == "still there?") return true;
    return false;
  }));
  w.close();
  EXPECT_EQ(w.session_log(), nullptr);
  ASSERT_TRUE(server.wait_until([&] { return server.session_logs().size() == 2; }));

  // What the server received, one log per connection, each with the account's token.
  std::vector<std::string> bearers;
  for (const auto& r : server.requests())
    if (r.target == "/api/session-logs")
      bearers.push_back(r.headers.count("authorization") ? r.headers.at("authorization") : "");
  EXPECT_EQ(bearers, (std::vector<std::string>{"Bearer token-1", "Bearer token-1"}));
  const auto logs = server.session_logs();
  const auto one = nlohmann::json::parse(logs[0].body);
  const auto two = nlohmann::json::parse(logs[1].body);
  EXPECT_TRUE(logs[0].kept);
  EXPECT_TRUE(logs[1].kept);
  for (const auto* log : {&one, &two}) {
    EXPECT_EQ(log->at("side"), "controller");
    EXPECT_EQ(log->at("computer"), "test-pc");
    EXPECT_TRUE(log->at("computer_id").is_null());
    EXPECT_EQ(log->at("peer"), kUser);
    EXPECT_FALSE(log->contains("device_proof") && !log->at("device_proof").is_null());
    EXPECT_LE(log->at("started_at").get<std::int64_t>(), log->at("ended_at").get<std::int64_t>());
  }
  EXPECT_LE(one.at("ended_at").get<std::int64_t>(), two.at("started_at").get<std::int64_t>());
  EXPECT_EQ(event_lines(one), (std::vector<std::string>{
                                  "start | Helper One | connected to test-pc (control)",
                                  "control | Helper One | watches (no control)",
                                  "chat | test-pc | hello from A",
                                  "chat | Helper One | hello from B",
                                  "picture | test-pc | from-a.png",
                                  "picture | Helper One | from-b.png",
                                  "control | Helper One | watches (no control)",
                                  "control | Helper One | has control",
                                  "file | Helper One | copied notes.txt (1.5 KB)",
                                  "end |  | the session ended",
                              }));
  ASSERT_EQ(one.at("images").size(), 2U);
  EXPECT_EQ(one.at("images")[0].at("name"), "from-a.png");
  EXPECT_EQ(one.at("images")[1].at("name"), "from-b.png");
  EXPECT_EQ(event_lines(two), (std::vector<std::string>{
                                  "start | Helper One | connected to test-pc (control)",
                                  "control | Helper One | watches (no control)",
                                  "chat | test-pc | still there?",
                                  "end |  | the session ended",
                              }));
  EXPECT_TRUE(two.at("images").empty());

  // The program's log file tells of both uploads.
  const std::string sent = fmt::format("connection log sent to {}", server.url());
  EXPECT_TRUE(zk::testsupport::eventually([&] { return log_lines(sent).size() == 2; }, 30s));
  EXPECT_EQ(log_lines(sent + " (10 events)").size(), 1U);
  EXPECT_EQ(log_lines(sent + " (4 events)").size(), 1U);
  EXPECT_EQ(log_lines("keeping a log of this session for Example IT").size(), 2U);
}

}  // namespace
}  // namespace zorvik::gui::viewer
