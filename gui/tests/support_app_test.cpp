// The support window driven headless on a driven clock: its settings at start, its screens'
// rules, sharing with the loopback test server as the relay, and the announcements.
#include <gtest/gtest.h>

#include <GLFW/glfw3.h>
#include <imgui_internal.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include <boost/asio/thread_pool.hpp>

#include "zk/base/queue.hpp"
#include "zk/base/unicode_space.hpp"
#include "zk/media/png_encode.hpp"
#include "zk/testsupport/log_capture.hpp"
#include "zk/testsupport/temp_dir.hpp"
#include "zk/testsupport/test_server.hpp"
#include "zorvik/gui/support/support_app.hpp"
#include "zorvik/host/agent/agent.hpp"
#include "zorvik/gui/viewer/settings_writes.hpp"

namespace zorvik::gui::support {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using zk::testsupport::TestServer;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::array<std::uint8_t, 32> seed(std::uint8_t n) {
  std::array<std::uint8_t, 32> s{};
  s.fill(n);
  return s;
}

// ---- Pure rules ----

TEST(ConsumePlainEnter, TakesEnterWithoutShiftAndKeepsTheRest) {
  using Kind = shell::InputEvent::Kind;
  struct Case {
    int key, action, mods;
    bool taken;
  };
  const Case cases[] = {
      {GLFW_KEY_ENTER, GLFW_PRESS, 0, true},
      {GLFW_KEY_ENTER, GLFW_PRESS, GLFW_MOD_CONTROL, true},
      {GLFW_KEY_ENTER, GLFW_PRESS, GLFW_MOD_ALT, true},
      {GLFW_KEY_ENTER, GLFW_REPEAT, 0, true},
      {GLFW_KEY_KP_ENTER, GLFW_PRESS, 0, true},
      {GLFW_KEY_ENTER, GLFW_PRESS, GLFW_MOD_SHIFT, false},
      {GLFW_KEY_ENTER, GLFW_RELEASE, 0, false},
      {GLFW_KEY_A, GLFW_PRESS, 0, false},
  };
  for (const Case& c : cases) {
    shell::InputEvent text{Kind::Text};
    text.codepoint = 'x';
    shell::InputEvent key{Kind::Key, c.key, 0, c.action, c.mods};
    std::vector<shell::InputEvent> events{text, key, text};
    EXPECT_EQ(consume_plain_enter(events), c.taken) << c.key << " " << c.action << " " << c.mods;
    EXPECT_EQ(events.size(), c.taken ? 2U : 3U);
    EXPECT_EQ(events.front().kind, Kind::Text);
    EXPECT_EQ(events.back().kind, Kind::Text);
  }
}

TEST(PromoImageUrl, JoinsToTheRelayAndFetchesOnlyFromIt) {
  struct Case {
    std::string base, image;
    std::optional<std::string> url;
  };
  const Case cases[] = {
      {"https://relay.example", "/a.png", "https://relay.example/a.png"},
      {"https://relay.example", "//a.png", "https://relay.example/a.png"},
      {"https://relay.example", "a.png", "https://relay.example/a.png"},
      {"https://relay.example", "https://relay.example/p/b.png", "https://relay.example/p/b.png"},
      {"https://relay.example", "https://RELAY.example/b.png", "https://RELAY.example/b.png"},
      {"https://relay.example", "https://other.example/b.png", std::nullopt},
      {"https://relay.example", "http://relay.example/b.png", std::nullopt},
      {"https://relay.example", "http://10.0.0.1/b.png", std::nullopt},
      {"http://127.0.0.1:8080", "/a.png", "http://127.0.0.1:8080/a.png"},
      {"http://127.0.0.1:8080", "http://127.0.0.1:9/x.png", "http://127.0.0.1:9/x.png"},
      {"http://127.0.0.1:8080", "http://localhost/x.png", "http://localhost/x.png"},
      // Anything else is a path on the relay.
      {"https://relay.example", "file:///etc/passwd", "https://relay.example/file:///etc/passwd"},
      {"https://relay.example", "ftp://relay.example/a",
       "https://relay.example/ftp://relay.example/a"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(promo_image_url(c.base, c.image), c.url) << c.base << " + " << c.image;
}

TEST(OpenableLink, OnlyWebLinksOpen) {
  for (const char* url : {"https://zorvik.example/offer", "http://zorvik.example", "HTTPS://x"})
    EXPECT_TRUE(openable_link(url)) << url;
  for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "zorvik://x", "", "ftp://x"})
    EXPECT_FALSE(openable_link(url)) << url;
}

TEST(SystemTheme, GtkThemeThenThePortalElseLight) {
  struct Case {
    std::optional<std::string> gtk;
    std::optional<std::uint32_t> portal;
    bool dark;
  };
  const Case cases[] = {
      {"Adwaita:dark", std::nullopt, true},
      {"Adwaita:dark", 2, true},
      {"Adwaita", 1, true},
      {"Adwaita", 2, false},
      {std::nullopt, 1, true},
      {std::nullopt, 0, false},
      {std::nullopt, std::nullopt, false},
      {"dark", std::nullopt, false},
  };
  for (const Case& c : cases) {
    const bool dark = system_prefers_dark(
        [&](const char* name) { return std::string(name) == "GTK_THEME" ? c.gtk : std::nullopt; },
        [&] { return c.portal; });
    EXPECT_EQ(dark, c.dark) << c.gtk.value_or("-") << " " << c.portal.value_or(9);
  }
}

TEST(QuestionTexts, FilesThenClipboardThenControl) {
  struct Case {
    bool files, clipboard;
    std::string title, asker;
  };
  const Case cases[] = {
      {true, true, "Allow file access?", "{x} asks to copy files to and from this computer."},
      {false, true, "Share the clipboard?", "{x} asks to use this computer's clipboard."},
      {false, false, "Allow control?", "{x} asks to control this computer."},
  };
  for (const Case& c : cases) {
    const auto t = question_texts(host::ControlQuestion{3, "{x}", c.files, c.clipboard});
    EXPECT_EQ(t.title, c.title);
    EXPECT_EQ(t.asker_line, c.asker);
  }
  EXPECT_EQ(question_texts(host::ControlQuestion{1, "{}", false, false}).asker_line,
            "{} asks to control this computer.");
}

TEST(RelayStatusText, OnlineDecides) {
  host::HostStatus status;
  status.server_state = "connecting";
  status.sessions.push_back(host::SessionSummary{1, "Dana", "control", "", false});
  EXPECT_EQ(relay_status_text(status), "Connecting to the Zorvik relay\xE2\x80\xA6");
  status.server_state = "online";
  EXPECT_EQ(relay_status_text(status), "Connected: the person helping you can see this computer.");
  status.sessions.clear();
  EXPECT_EQ(relay_status_text(status), "Ready: waiting for the person helping you to connect.");
}

TEST(RelayStatusText, SaysWhatTheLinkWaitsForOrWhyItIsDown) {
  host::HostStatus status;
  status.server_state = "offline while the login screen shows";
  EXPECT_EQ(relay_status_text(status),
            "Not on the Zorvik relay: the system says nobody is signed in at this computer, and "
            "connections at its login screen are switched off.");
  status.server_state = "waiting for the login screen";
  EXPECT_EQ(relay_status_text(status),
            "Not on the Zorvik relay: someone is signed in at this computer, and the relay is left "
            "to their own Zorvik Support.");
  status.server_state = "offline: connection refused";
  EXPECT_EQ(relay_status_text(status),
            "Cannot reach the Zorvik relay: connection refused. Trying again shortly.");
  // A reason from the network is shown at a bounded length.
  status.server_state = "offline: " + std::string(5000, 'x');
  EXPECT_LT(relay_status_text(status).size(), 400U);
  for (const char* state : {"connecting", "disabled", ""}) {
    status.server_state = state;
    EXPECT_EQ(relay_status_text(status), "Connecting to the Zorvik relay\xE2\x80\xA6") << state;
  }
}

TEST(RelayLineOf, APersonConnectedIsNoRelayFailure) {
  using Look = RelayLine::Look;
  const host::SessionSummary dana{1, "Dana", "control", "", false};
  struct Case {
    RelayState state;
    std::string server_state;
    bool connected;
    Look look;
    std::string text;
    bool detail, try_again;
  };
  const std::string connected = "Connected: the person helping you can see this computer.";
  const Case cases[] = {
      {relay_states::Connecting{}, "connecting", false, Look::Spinner,
       "Connecting to the Zorvik relay\xE2\x80\xA6", false, false},
      {relay_states::Failed{"no route"}, "disabled", false, Look::Failure,
       "Cannot reach the Zorvik relay: no route", false, true},
      {relay_states::Ready{}, "online", false, Look::LitDot,
       "Ready: waiting for the person helping you to connect.", false, false},
      {relay_states::Ready{}, "offline while the login screen shows", false, Look::Dot,
       "Not on the Zorvik relay: the system says nobody is signed in at this computer, and "
       "connections at its login screen are switched off.",
       false, false},
      // Someone came in straight over this network while the relay was down or still coming up.
      {relay_states::Failed{"no route"}, "disabled", true, Look::LitDot, connected, true, true},
      {relay_states::Connecting{}, "connecting", true, Look::LitDot, connected, false, false},
      {relay_states::Ready{}, "online", true, Look::LitDot, connected, false, false},
      {relay_states::Ready{}, "offline: refused", true, Look::LitDot, connected, false, false},
  };
  for (const Case& c : cases) {
    host::HostStatus status;
    status.server_state = c.server_state;
    if (c.connected) status.sessions.push_back(dana);
    const RelayLine line = relay_line_of(c.state, status);
    SCOPED_TRACE(c.server_state + (c.connected ? " connected" : ""));
    EXPECT_EQ(line.look, c.look);
    EXPECT_EQ(line.text, c.text);
    EXPECT_EQ(line.detail.has_value(), c.detail);
    EXPECT_EQ(line.try_again, c.try_again);
  }
  host::HostStatus status;
  status.sessions.push_back(dana);
  EXPECT_EQ(relay_line_of(relay_states::Failed{"no route"}, status).detail,
            "The Zorvik relay cannot be reached (no route); this connection does not need it.");
}

// The control listeners on 127.0.0.1 this process holds.
std::size_t loopback_listeners() {
  std::set<std::string> sockets;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    const std::string target = fs::read_symlink(entry.path(), ec).string();
    if (!ec && target.starts_with("socket:[")) sockets.insert(target.substr(8, target.size() - 9));
  }
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);
  std::size_t count = 0;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
    fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
        timeout >> inode;
    count += state == "0A" && local.starts_with("0100007F:") && sockets.contains(inode);
  }
  return count;
}

// ---- The window, headless ----

class SupportAppTest : public ::testing::Test {
 protected:
  // Nobody is signed in on a test machine: the login-screen switch lets the host go online.
  void SetUp() override {
    std::ofstream(machine.path() / "LoginScreen") << "1";
    ::setenv("ZORVIK_MACHINE_DATA_DIR", machine.path().c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("ZORVIK_MACHINE_DATA_DIR");
    if (app) app->on_exit();
    app.reset();
    runtime.stop();
    runtime.join();
    blocking.stop();
    blocking.join();
  }

  SupportEnv env(const std::string& relay) {
    SupportEnv e =
        default_support_env(home.path(), relay, runtime.get_executor(), blocking.get_executor());
    e.system_dark = [] { return false; };
    e.open_link = [this](const std::string& url) { opened.push_back(url); };
    e.fetch_announcements = false;
    return e;
  }

  SupportApp& open(SupportEnv e, std::optional<std::string> connect = {}, bool share = false) {
    app = std::make_unique<SupportApp>(ctx, std::move(e), std::move(connect), share);
    return *app;
  }

  void frame() {
    ctx.begin_frame(ImVec2(880, 580), 1.0F / 60.0F);
    app->update(ctx);
    ctx.end_frame();
  }

  template <class F>
  bool eventually(F ready, std::chrono::seconds limit = 30s) {
    const auto give_up = std::chrono::steady_clock::now() + limit;
    while (!ready()) {
      if (std::chrono::steady_clock::now() > give_up) return false;
      frame();
      std::this_thread::sleep_for(10ms);
    }
    return true;
  }

  // What the support window hands a session window, as far as the settings go.
  viewer::ViewerContext session_context() const {
    viewer::ViewerContext context;
    context.settings_store = app->settings_store;
    context.key_modes = app->keyboard;
    context.macros = app->macros;
    return context;
  }

  RelayState relay_state() {
    std::lock_guard lock(app->share->relay_state->mutex);
    return app->share->relay_state->state;
  }
  std::uint64_t attempt() {
    std::lock_guard lock(app->share->relay_state->mutex);
    return app->share->relay_state->attempt;
  }

  std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
  shell::GuiContext ctx{[this] { return now; }};
  zk::testsupport::TempDir home;
  zk::testsupport::TempDir machine;
  boost::asio::thread_pool runtime{4};
  boost::asio::thread_pool blocking{2};
  std::vector<std::string> opened;
  std::unique_ptr<SupportApp> app;
};

TEST_F(SupportAppTest, SettingsThatCannotBeReadAreLeftAsTheyAreAndTheChooseScreenSaysSo) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
  };
  const Case cases[] = {
      {"corrupt", [](const fs::path& f) { std::ofstream(f) << "{\"device_name\": "; }},
      {"unreadable", [](const fs::path& f) { fs::create_directories(f / "inside"); }},
  };
  for (const Case& c : cases) {
    zk::testsupport::TempDir folder;
    const fs::path file = folder.path() / "config.json";
    c.make(file);
    const std::string before = fs::is_regular_file(file) ? slurp(file) : "";
    SupportEnv e = env("https://relay.example");
    e.data_dir = folder.path();
    open(std::move(e));
    frame();
    ASSERT_TRUE(app->settings_error) << c.name;
    EXPECT_EQ(app->settings_error->find("The settings in " + file.string() + " cannot be read: "),
              0U)
        << *app->settings_error;
    EXPECT_TRUE(app->settings_error->ends_with(". They were left as they are."));
    if (fs::is_regular_file(file)) {
      EXPECT_EQ(slurp(file), before) << c.name;
    } else {
      EXPECT_TRUE(fs::is_directory(file / "inside")) << c.name;
    }
    // Sharing needs readable settings: the share screen says why it cannot start.
    app->start_sharing(ctx);
    frame();
    EXPECT_EQ(app->screen, SupportScreen::Share);
    EXPECT_TRUE(app->share_error);
    EXPECT_FALSE(app->share);
    app.reset();
  }
}

TEST_F(SupportAppTest, MacrosLastInTheSettingsButNeverOverUnreadableOnes) {
  zk::testsupport::TempDir folder;
  {
    SupportEnv e = env("https://relay.example");
    e.data_dir = folder.path();
    open(std::move(e));
    frame();
    {
      std::lock_guard lock(app->macros->mutex);
      app->macros->macros.push_back({"1", "Deploy", "x|||ENTER|||"});
      viewer::keep_macros(session_context(), app->macros->macros);
    }
    // Saved as the window saved it, with no frame of the support window since.
    auto saved = settings::Config::load(folder.path());
    ASSERT_TRUE(saved);
    ASSERT_EQ(saved->macros.size(), 1u);
    app.reset();
  }
  // The next start has them.
  SupportEnv again = env("https://relay.example");
  again.data_dir = folder.path();
  open(std::move(again));
  frame();
  {
    std::lock_guard lock(app->macros->mutex);
    ASSERT_EQ(app->macros->macros.size(), 1u);
    EXPECT_EQ(app->macros->macros[0].name, "Deploy");
  }
  app.reset();

  // Settings that cannot be read are not saved over for a macro.
  const fs::path file = folder.path() / "config.json";
  std::ofstream(file, std::ios::trunc) << "{\"device_name\": ";
  SupportEnv broken = env("https://relay.example");
  broken.data_dir = folder.path();
  open(std::move(broken));
  frame();
  {
    std::lock_guard lock(app->macros->mutex);
    app->macros->macros.push_back({"2", "Other", "y"});
    viewer::keep_macros(session_context(), app->macros->macros);
  }
  frame();
  app->on_exit();
  EXPECT_EQ(slurp(file), "{\"device_name\": ");
  app.reset();
}

TEST_F(SupportAppTest, AServerLinkIsKeptOnlyWhenItIsTheRelaysOwn) {
  for (const auto& [url, kept] :
       {std::pair{"https://relay.example", true}, std::pair{"https://Relay.example", false},
        std::pair{"https://other.example", false}}) {
    settings::Config config = settings::Config::new_();
    config.server = settings::ServerLink{};
    config.server->url = url;
    config.unattended_key = "secret";
    config.keep_in_tray = true;
    ASSERT_TRUE(settings::SettingsStore::adopt(home.path(), config)->save());
    open(env(" relay.example/ "));
    auto saved = settings::Config::load(home.path());
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->server.has_value(), kept) << url;
    EXPECT_FALSE(saved->unattended_key);
    EXPECT_FALSE(saved->keep_in_tray);
    app.reset();
  }
}

TEST_F(SupportAppTest, TheBoxOpensWhatConnectOpensAndUsesANumber) {
  open(env("http://127.0.0.1:9"));
  app->screen = SupportScreen::Connect;
  for (const char* refused :
       {"", "   ", "22A 44B", "not an id", "192.168.1.20", "192.168.1.20:0", "::1:5000"}) {
    app->typed_id = refused;
    app->open_session_for_id(ctx);
    ASSERT_TRUE(app->toast) << refused;
    EXPECT_EQ(app->toast->first,
              "Enter the ID shown on the other computer (like 22A 44B 32X 60Z), or its address "
              "and port on this network (like 192.168.1.20:21420).");
    EXPECT_TRUE(app->windows.empty());
    EXPECT_EQ(app->next_window_number, 1U);
  }
  // The sentence is longer than the window is wide: the toast wraps it inside the window.
  frame();
  frame();
  const ImGuiWindow* shown = ImGui::FindWindowByName("##toast");
  ASSERT_NE(shown, nullptr);
  EXPECT_GE(shown->Pos.x, 24.0F);
  EXPECT_LE(shown->Pos.x + shown->Size.x, 880.0F - 24.0F);
  EXPECT_GT(shown->Size.y, 2.0F * ImGui::GetFontSize());
  app->toast.reset();
  app->typed_id = " 22a-44b 32x60z ";
  app->open_session_for_id(ctx);
  app->open_session_for_id(ctx);
  ASSERT_EQ(app->windows.size(), 2U);
  EXPECT_EQ(app->windows[0]->window.number(), 1U);
  EXPECT_EQ(app->windows[1]->window.number(), 2U);
  const auto& route =
      std::get<zk::client::routes::PublicRelay>(app->windows[0]->window.request().route);
  EXPECT_EQ(route.device, "22A44B32X60Z");
  EXPECT_EQ(route.relay, "http://127.0.0.1:9");
  EXPECT_FALSE(route.password);
  EXPECT_EQ(app->typed_id, " 22a-44b 32x60z ");

  // An address and port on this network, as `--connect` takes it, goes straight there; the
  // host asks for the password.
  for (const char* address : {" 127.0.0.1:9 ", "[::1]:9", "office.local:21420"}) {
    app->typed_id = address;
    app->open_session_for_id(ctx);
    ASSERT_FALSE(app->toast) << address;
    const auto& direct =
        std::get<zk::client::routes::Direct>(app->windows.back()->window.request().route);
    EXPECT_EQ(direct.address, zk::base::trim_unicode_space(address));
    EXPECT_EQ(direct.password, "");
  }
  EXPECT_EQ(app->windows.size(), 5U);
  EXPECT_EQ(app->windows.back()->window.number(), 5U);
  frame();
}

TEST_F(SupportAppTest, DamagedKeysOpenNoWindow) {
  settings::Config config = settings::Config::new_();
  config.keys.noise_secret = "AAAA";
  ASSERT_TRUE(settings::SettingsStore::adopt(home.path(), config)->save());
  open(env("http://127.0.0.1:9"), std::string("22A44B32X60Z"));
  EXPECT_EQ(app->screen, SupportScreen::Connect);
  ASSERT_TRUE(app->toast);
  EXPECT_EQ(app->toast->first, "This computer's keys are damaged, so no session can be opened.");
  EXPECT_TRUE(app->windows.empty());
  EXPECT_EQ(app->next_window_number, 1U);
}

TEST_F(SupportAppTest, ShareBeatsConnect) {
  TestServer server({});
  open(env(server.url()), std::string("22A44B32X60Z"), true);
  EXPECT_EQ(app->screen, SupportScreen::Share);
  EXPECT_TRUE(app->share);
  EXPECT_TRUE(app->windows.empty());
}

TEST_F(SupportAppTest, EveryScreensFontsAreBakedBeforeTheFirstFrameAndNeverAgain) {
  // The person connecting below is no process of its own: no session bar for it.
  ::setenv("ZORVIK_NO_SESSION_BAR", "1", 1);
  TestServer server({});
  open(env(server.url()));
  frame();
  const std::uint64_t baked = ctx.shared_fonts()->generation;
  const shell::FontId id{30.0F, shell::FontFamily::monospace()};
  const shell::FontId password{26.0F, shell::FontFamily::monospace()};
  EXPECT_TRUE(ctx.baked_fonts().contains(id));
  EXPECT_TRUE(ctx.baked_fonts().contains(password));
  EXPECT_EQ(ctx.font(id)->FontSize, 30.0F);
  EXPECT_EQ(ctx.font(password)->FontSize, 26.0F);
  // The capitals and digits of an ID, drawn tall.
  for (char c : std::string("0123456789ABCDEFGHJKLMNPQRSTUVWXYZ")) {
    const ImFontGlyph* glyph = ctx.font(id)->FindGlyphNoFallback(static_cast<ImWchar>(c));
    ASSERT_NE(glyph, nullptr) << c;
    EXPECT_GT(glyph->Y1 - glyph->Y0, 17.0F) << c;
  }
  // Each screen, its question, toast and connected card: not one more bake of the atlas.
  app->screen = SupportScreen::Connect;
  frame();
  app->start_sharing(ctx);
  ASSERT_TRUE(app->share);
  frame();
  auto [sender, receiver] = zk::base::make_queue<zk::proto::HostToController>();
  const auto session = app->share->host->register_session(
      host::SessionSummary{0, "Ana", "view", "via relay", false}, host::SessionAccess{}, sender);
  app->share->host->ask_control(session.id);
  frame();
  frame();
  EXPECT_TRUE(app->toast);
  EXPECT_EQ(app->share->host->pending_questions().size(), 1U);
  EXPECT_EQ(ctx.shared_fonts()->generation, baked);
}

TEST_F(SupportAppTest, RegistersWithTheRelayShowsTheLastToastForFourSecondsAndKeepsTheLink) {
  TestServer server({});
  open(env(server.url()));
  frame();
  app->start_sharing(ctx);
  ASSERT_TRUE(app->share) << app->share_error.value_or("");
  EXPECT_EQ(relay_state(), RelayState(relay_states::Connecting{}));
  ASSERT_TRUE(eventually([&] {
    const auto status = app->share->host->status();
    return relay_state() == RelayState(relay_states::Ready{}) && status.server_state == "online" &&
           status.numeric_id;
  })) << app->share->host->status().server_state;
  const auto link = app->share->host->config().server;
  ASSERT_TRUE(link);
  EXPECT_EQ(*app->share->host->status().numeric_id, link->numeric_id);

  // Two people connect in one frame: only the second is told.
  app->share->host->post_event(host::events::Connected{"Ana"});
  app->share->host->post_event(host::events::Connected{"Ben"});
  frame();
  ASSERT_TRUE(app->toast);
  EXPECT_EQ(app->toast->first, "Ben connected to this computer");
  now += 3900ms;
  frame();
  EXPECT_TRUE(app->toast);
  now += 100ms;
  frame();
  EXPECT_FALSE(app->toast);

  // A new name after Ready is saved with the link.
  ASSERT_TRUE(save_chat_name(*app->share->host, "  Dana  "));
  auto saved = settings::Config::load(home.path());
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->chat_name, "Dana");
  ASSERT_TRUE(saved->server);
  EXPECT_EQ(saved->server->numeric_id, link->numeric_id);

  app->stop_sharing();
  EXPECT_FALSE(app->share);
}

TEST_F(SupportAppTest, AChangedServerKeyFailsWithTheEnrolmentTextAndTryAgainConnectsAtOnce) {
  auto server = std::make_unique<TestServer>(TestServer::Options{"", "", seed(5), 0});
  const std::uint16_t port = server->port();
  open(env(server->url()));
  app->start_sharing(ctx);
  ASSERT_TRUE(app->share);
  ASSERT_TRUE(eventually([&] { return relay_state() == RelayState(relay_states::Ready{}); }));
  app->stop_sharing();

  server.reset();
  server = std::make_unique<TestServer>(TestServer::Options{"", "", seed(6), port});
  app->start_sharing(ctx);
  ASSERT_TRUE(app->share);
  ASSERT_TRUE(
      eventually([&] { return std::holds_alternative<relay_states::Failed>(relay_state()); }));
  EXPECT_EQ(std::get<relay_states::Failed>(relay_state()).text,
            "the server's key changed since this device registered — refusing to connect");
  const std::uint64_t failed_attempt = attempt();
  app->start_relay_registration(ctx);
  // A new attempt is made at once; on a loaded machine it may already have failed the same way.
  EXPECT_EQ(attempt(), failed_attempt + 1);
  const RelayState again = relay_state();
  EXPECT_TRUE(again == RelayState(relay_states::Connecting{}) ||
              std::holds_alternative<relay_states::Failed>(again));
  frame();
  ASSERT_TRUE(
      eventually([&] { return std::holds_alternative<relay_states::Failed>(relay_state()); }));
  EXPECT_EQ(std::get<relay_states::Failed>(relay_state()).text,
            "the server's key changed since this device registered — refusing to connect");
}

TEST_F(SupportAppTest, EveryShareUsesTheOneControlListenerOnOnePort) {
  ::setenv("ZORVIK_NO_SESSION_BAR", "1", 1);
  TestServer server({});
  open(env(server.url()));
  frame();
  const std::size_t before = loopback_listeners();
  std::optional<std::uint16_t> port;
  for (int share = 0; share < 4; ++share) {
    SCOPED_TRACE(share);
    app->start_sharing(ctx);
    ASSERT_TRUE(app->share) << app->share_error.value_or("");
    frame();
    const auto control_port = app->share->host->control_port();
    ASSERT_TRUE(control_port);
    if (!port) port = control_port;
    EXPECT_EQ(control_port, port);
    EXPECT_EQ(loopback_listeners(), before + 1);
    app->stop_sharing();
    frame();
    EXPECT_EQ(loopback_listeners(), before + 1);
  }
}

TEST_F(SupportAppTest, AQuestionChimesWhenChatSoundsAreOn) {
  ::setenv("ZORVIK_NO_SESSION_BAR", "1", 1);
  TestServer server({});
  open(env(server.url()));
  int chimes = 0;
  app->chime = [&] { ++chimes; };
  app->start_sharing(ctx);
  ASSERT_TRUE(app->share);
  frame();
  auto [sender, receiver] = zk::base::make_queue<zk::proto::HostToController>();
  const auto session = app->share->host->register_session(
      host::SessionSummary{0, "Ana", "view", "via relay", false}, host::SessionAccess{}, sender);
  frame();
  for (bool sound : {true, false}) {
    SCOPED_TRACE(sound);
    app->settings_view->chat_sound = sound;
    chimes = 0;
    app->share->host->post_event(host::events::Question{"Ana", 7});
    frame();
    EXPECT_EQ(chimes, sound ? 1 : 0);
  }
  // A question put by the host itself chimes the same way.
  app->settings_view->chat_sound = true;
  chimes = 0;
  app->share->host->ask_control(session.id);
  ASSERT_TRUE(eventually([&] { return chimes == 1; }, 10s));
}

TEST_F(SupportAppTest, EveryScreenAsksForItsNextFrameWithinASecond) {
  ::setenv("ZORVIK_NO_SESSION_BAR", "1", 1);
  TestServer server({});
  open(env(server.url()));
  for (SupportScreen screen :
       {SupportScreen::Choose, SupportScreen::Connect, SupportScreen::Share}) {
    if (screen == SupportScreen::Share) {
      app->start_sharing(ctx);
      ASSERT_TRUE(app->share);
    }
    app->screen = screen;
    frame();
    const auto deadline = ctx.repaint_deadline();
    ASSERT_TRUE(deadline) << static_cast<int>(screen);
    EXPECT_LE(*deadline, now + 1s) << static_cast<int>(screen);
    now += 2s;
  }
}

TEST_F(SupportAppTest, TheConnectedCardIsBroughtIntoViewOnceWhenSomeoneConnects) {
  ::setenv("ZORVIK_NO_SESSION_BAR", "1", 1);
  TestServer server({});
  open(env(server.url()));
  app->start_sharing(ctx);
  ASSERT_TRUE(app->share);
  frame();
  auto central = [] { return ImGui::FindWindowByName("##central"); };
  ASSERT_NE(central(), nullptr);
  EXPECT_EQ(central()->Scroll.y, 0.0F);
  auto [sender, receiver] = zk::base::make_queue<zk::proto::HostToController>();
  app->share->host->register_session(host::SessionSummary{0, "Ana", "view", "via relay", false},
                                     host::SessionAccess{}, sender);
  frame();
  frame();
  frame();
  // Below the fold at the window's first size: scrolled to, with a scroll bar to go back.
  ASSERT_GT(central()->ScrollMax.y, 0.0F);
  // Its last line at the bottom edge, less the window's padding.
  EXPECT_GT(central()->Scroll.y, central()->ScrollMax.y - 12.0F);
  EXPECT_TRUE(central()->ScrollbarY);
  EXPECT_EQ(central()->Flags & ImGuiWindowFlags_NoScrollbar, 0);
  // Once: the person's own scrolling stays.
  ImGui::SetScrollY(central(), 0.0F);
  frame();
  frame();
  EXPECT_EQ(central()->Scroll.y, 0.0F);
}

// Nobody signed in as the system sees it (root in a container, say), and no login-screen switch:
// within a few seconds the card says so, never an endless "Connecting".
TEST_F(SupportAppTest, WithNobodySignedInTheCardSaysWhatTheRelayLinkWaitsFor) {
  ::setenv("ZORVIK_NO_SESSION_BAR", "1", 1);
  fs::remove(machine.path() / "LoginScreen");
  TestServer server({});
  SupportEnv e = env(server.url());
  e.start_host = [this](std::shared_ptr<settings::SettingsStore> settings) {
    host::HostSeams seams = host::default_host_seams();
    host::agent::AgentSeams agent = host::agent::system_agent_seams();
    agent.signed_in = [] { return false; };
    agent.login_screen_enabled = [] { return false; };
    seams.run_agent = host::agent::runner(std::move(agent));
    return host::start(runtime.get_executor(), blocking.get_executor(), std::move(settings),
                       std::move(seams));
  };
  open(std::move(e));
  app->start_sharing(ctx);
  ASSERT_TRUE(app->share);
  const std::string waiting =
      "Not on the Zorvik relay: the system says nobody is signed in at this computer, and "
      "connections at its login screen are switched off.";
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(eventually(
      [&] { return relay_line_of(relay_state(), app->share->host->status()).text == waiting; },
      10s))
      << relay_line_of(relay_state(), app->share->host->status()).text;
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  EXPECT_EQ(relay_line_of(relay_state(), app->share->host->status()).look, RelayLine::Look::Dot);
}

// ---- Announcements ----

std::string png_of(std::uint32_t w, std::uint32_t h) {
  const std::vector<std::uint8_t> pixels(std::size_t{w} * h * 4, 200);
  auto bytes = zk::media::encode_png(w, h, pixels);
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

// A PNG whose header claims `w` x `h` and that holds nothing more.
std::string png_claiming(std::uint32_t w, std::uint32_t h) {
  std::string png = png_of(1, 1);
  auto put = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
      png[at + i] = static_cast<char>(v >> (24 - 8 * i));
  };
  put(16, w);
  put(20, h);
  return png;
}

class Announcements : public SupportAppTest {
 protected:
  void serve(nlohmann::json items) {
    server.set_override(
        [this, items](const TestServer::Request& r) -> std::optional<TestServer::Reply> {
          if (r.target == "/api/promo")
            return TestServer::Reply{200, nlohmann::json{{"items", items}}.dump()};
          if (r.target == "/a.png" || r.target == "/b.png")
            return TestServer::Reply{200, png_of(4, 2)};
          if (r.target == "/big.png") return TestServer::Reply{200, std::string(3u << 20, 'x')};
          if (r.target == "/huge.png") return TestServer::Reply{200, png_claiming(60000, 60000)};
          return std::nullopt;
        });
  }
  std::vector<PromoEntry> fetched(std::size_t count) {
    fetch_announcements(runtime.get_executor(), server.url(), promotions, {});
    std::vector<PromoEntry> entries;
    server.wait_until([&] {
      std::lock_guard lock(promotions->mutex);
      entries = promotions->entries;
      return entries.size() == count;
    });
    return entries;
  }
  std::size_t asked(const std::string& target) const {
    std::size_t n = 0;
    for (const auto& r : server.requests())
      n += r.target == target;
    return n;
  }
  TestServer server{{}};
  std::shared_ptr<Promotions> promotions = std::make_shared<Promotions>();
};

TEST_F(Announcements, PicturesComeFromTheRelayWithinTheirLimits) {
  const std::string url = server.url();
  serve(nlohmann::json::array({
      {{"title", "one"}, {"image", "/a.png"}, {"url", "https://zorvik.example"}},
      {{"title", "two"}, {"image", "//b.png"}},
      {{"title", "three"}, {"image", url + "/a.png"}},
      {{"title", "big"}, {"image", "/big.png"}},
      {{"title", "huge"}, {"image", "/huge.png"}},
      {{"title", "far"}, {"image", "https://192.0.2.7/a.png"}},
      {{"title", "none"}, {"text", "words"}},
  }));
  const auto entries = fetched(7);
  ASSERT_EQ(entries.size(), 7U);
  for (std::size_t i : {0, 1, 2}) {
    ASSERT_TRUE(entries[i].picture) << i;
    // Scaled up to 640 on the longer side.
    EXPECT_EQ(entries[i].picture->width, 640U);
    EXPECT_EQ(entries[i].picture->height, 320U);
  }
  for (std::size_t i : {3, 4, 5, 6})
    EXPECT_FALSE(entries[i].picture) << entries[i].promo.title;
  EXPECT_EQ(asked("/a.png"), 2U);
  EXPECT_EQ(asked("/b.png"), 1U);
  EXPECT_EQ(asked("/huge.png"), 1U);
  EXPECT_EQ(entries[6].promo.text, "words");
}

TEST_F(Announcements, ARefusalIsLoggedAndLeavesNone) {
  zk::testsupport::LogCapture log;
  server.set_override([](const TestServer::Request& r) -> std::optional<TestServer::Reply> {
    if (r.target == "/api/promo") return TestServer::Reply{500, R"({"error":"x"})"};
    return std::nullopt;
  });
  fetch_announcements(runtime.get_executor(), server.url(), promotions, {});
  ASSERT_TRUE(server.wait_until([&] { return !log.matching("no announcements").empty(); }));
  const auto lines = log.matching("no announcements from the relay: ");
  ASSERT_EQ(lines.size(), 1U);
  EXPECT_NE(lines[0].find(" INFO zorvik::gui::support: no announcements from the relay: x\n"),
            std::string::npos)
      << lines[0];
  std::lock_guard lock(promotions->mutex);
  EXPECT_TRUE(promotions->entries.empty());
}

TEST_F(Announcements, ThePromotionPanelRotatesAndOpensOnlyWebLinks) {
  serve(nlohmann::json::array({{{"title", "one"}, {"url", "file:///etc/passwd"}},
                               {{"title", "two"}, {"url", "https://zorvik.example"}},
                               {{"title", "three"}, {"image", "/a.png"}}}));
  SupportEnv e = env(server.url());
  e.fetch_announcements = true;
  open(std::move(e));
  ASSERT_TRUE(eventually([&] { return app->promo_textures.size() == 3; }));
  EXPECT_FALSE(app->promo_textures[0]);
  EXPECT_TRUE(app->promo_textures[2]);
  // 95 s after the start the first is shown again; a click on it opens nothing.
  now += 95s;
  ImGuiIO& io = ImGui::GetIO();
  io.MousePos = ImVec2(750, 150);
  frame();
  io.MouseDown[0] = true;
  frame();
  io.MouseDown[0] = false;
  frame();
  EXPECT_TRUE(opened.empty());
  // At 35 s the second: its click opens it.
  now -= 60s;
  frame();
  io.MouseDown[0] = true;
  frame();
  io.MouseDown[0] = false;
  frame();
  EXPECT_EQ(opened, std::vector<std::string>{"https://zorvik.example"});
}

}  // namespace
}  // namespace zorvik::gui::support
