// Everyone who writes the settings, one after the other and at once: the support window headless,
// one host sharing through the loopback test server as the relay, the session windows' saves, the
// share card's name, the relay registration, the control service and the end of the program.
// After each sequence the file is read back and must hold every writer's change together.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>

#include "zk/testsupport/temp_dir.hpp"
#include "zk/testsupport/test_server.hpp"
#include "zorvik/gui/shell/termination.hpp"
#include "zorvik/gui/support/support_app.hpp"
#include "zorvik/gui/viewer/settings_writes.hpp"
#include "zorvik/host/control/client.hpp"
#include "zorvik/host/control/records.hpp"
#include "zorvik/host/settings/settings_store.hpp"
#include "zorvik/host/start.hpp"

namespace zorvik::gui::support {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using zk::testsupport::TestServer;

// The key none of the writers touches.
constexpr std::uint32_t kBitrate = 64000;

class NoBar final : public host::SessionBar {
 public:
  void ensure_session_bar() override {}
  bool is_alive() const override { return false; }
  void touch() override {}
  void forget() override {}
};

enum class Step {
  // Share and wait until the relay registration is Ready.
  share,
  // The share card's name field loses focus with "Ana" in it.
  name,
  stop_sharing,
  // A session window adds a macro and saves.
  macro,
  // The support window closes.
  exit,
  // SIGTERM reaches the program.
  sigterm,
  // The control service's "apply" and a session window's macros, ten times, at once.
  apply_during_macros,
  // Two session windows: one saving macros, the other the keyboard modes, at once.
  two_windows,
};

struct Row {
  const char* name;
  std::vector<Step> steps;
  bool server;
  std::string chat_name;
  std::size_t macros;
};

class SettingsWriters : public ::testing::Test {
 protected:
  // Nobody is signed in on a test machine: the login-screen switch lets the host go online.
  void SetUp() override {
    std::ofstream(machine_.path() / "LoginScreen") << "1";
    ::setenv("ZORVIK_MACHINE_DATA_DIR", machine_.path().c_str(), 1);
  }
  void TearDown() override {
    if (app_) app_->on_exit();
    app_.reset();
    runtime_.stop();
    runtime_.join();
    blocking_.stop();
    blocking_.join();
    ::unsetenv("ZORVIK_MACHINE_DATA_DIR");
  }

  void open(const fs::path& home) {
    settings::Config seeded = settings::Config::new_();
    seeded.audio_bitrate = kBitrate;
    seeded.allow_direct = false;
    seeded.lan_discovery = false;
    ASSERT_TRUE(settings::SettingsStore::adopt(home, seeded)->save());
    SupportEnv env =
        default_support_env(home, server_.url(), runtime_.get_executor(), blocking_.get_executor());
    env.system_dark = [] { return false; };
    env.fetch_announcements = false;
    env.start_host = [this](std::shared_ptr<settings::SettingsStore> store) {
      host::HostSeams seams = host::default_host_seams();
      seams.session_bar = [](std::optional<std::uint16_t>, std::shared_ptr<host::Clock>) {
        return std::make_shared<NoBar>();
      };
      return host::start(runtime_.get_executor(), blocking_.get_executor(), std::move(store),
                         seams);
    };
    app_ = std::make_unique<SupportApp>(ctx_, std::move(env), std::nullopt, false);
  }

  void frame() {
    ctx_.begin_frame(ImVec2(880, 580), 1.0F / 60.0F);
    app_->update(ctx_);
    ctx_.end_frame();
  }
  template <class F>
  bool eventually(F ready, std::chrono::seconds limit = 60s) {
    const auto give_up = std::chrono::steady_clock::now() + limit;
    while (!ready()) {
      if (std::chrono::steady_clock::now() > give_up) return false;
      frame();
      std::this_thread::sleep_for(10ms);
    }
    return true;
  }

  // What the support window hands each session window of the settings.
  viewer::ViewerContext window() const {
    viewer::ViewerContext context;
    context.settings_store = app_->settings_store;
    context.macros = app_->macros;
    context.key_modes = app_->keyboard;
    return context;
  }
  void add_macro(const viewer::ViewerContext& in) {
    std::lock_guard lock(in.macros->mutex);
    const std::string n = std::to_string(in.macros->macros.size() + 1);
    in.macros->macros.push_back({n, "Macro " + n, "text " + n});
    in.macros->changed = true;
    viewer::keep_macros(in, in.macros->macros);
  }

  void run(Step step) {
    switch (step) {
      case Step::share: {
        app_->start_sharing(ctx_);
        ASSERT_TRUE(app_->share) << app_->share_error.value_or("");
        ASSERT_TRUE(eventually([&] {
          std::lock_guard lock(app_->share->relay_state->mutex);
          return app_->share->relay_state->state == RelayState(relay_states::Ready{});
        }));
        break;
      }
      case Step::name:
        ASSERT_TRUE(app_->share);
        ASSERT_TRUE(save_chat_name(*app_->share->host, "  Ana "));
        break;
      case Step::stop_sharing:
        app_->stop_sharing();
        frame();
        break;
      case Step::macro:
        add_macro(window());
        break;
      case Step::exit:
        app_->on_exit();
        app_.reset();
        break;
      case Step::sigterm: {
        shell::reset_quit_request();
        shell::end_on_termination_signals();
        ASSERT_EQ(::raise(SIGTERM), 0);
        const auto give_up = std::chrono::steady_clock::now() + 60s;
        while (!shell::quit_requested() && std::chrono::steady_clock::now() < give_up)
          std::this_thread::sleep_for(10ms);
        ASSERT_TRUE(shell::quit_requested());
        // What the window loop does once it has ended.
        app_->on_exit();
        app_.reset();
        shell::reset_quit_request();
        break;
      }
      case Step::apply_during_macros: {
        ASSERT_TRUE(app_->share);
        const auto port = app_->share->host->control_port();
        ASSERT_TRUE(port);
        host::control::set_control_port(*port);
        const viewer::ViewerContext w = window();
        for (int i = 0; i < 10; ++i) {
          auto view = host::control::HostSettings::from_config(app_->share->host->config());
          view.device_name = "desk-" + std::to_string(i);
          auto applied = boost::asio::co_spawn(
              runtime_,
              host::control::command("apply", host::control::HostSettings::serialize(view)),
              boost::asio::use_future);
          add_macro(w);
          auto reply = applied.get();
          ASSERT_TRUE(reply) << reply.error().chained_text();
          ASSERT_TRUE(reply->ok) << reply->message;
        }
        break;
      }
      case Step::two_windows: {
        const viewer::ViewerContext first = window(), second = window();
        std::thread macros([&] {
          for (int i = 0; i < 20; ++i)
            add_macro(first);
        });
        for (int i = 0; i < 20; ++i) {
          second.key_modes->single_key_presses = i % 2 == 0;
          second.key_modes->hold_long_presses = i % 3 == 0;
          viewer::keep_key_modes(second);
        }
        macros.join();
        break;
      }
    }
  }

  TestServer server_{{}};
  zk::testsupport::TempDir machine_;
  std::chrono::steady_clock::time_point now_ = std::chrono::steady_clock::now();
  shell::GuiContext ctx_{[this] { return now_; }};
  boost::asio::thread_pool runtime_{4};
  boost::asio::thread_pool blocking_{2};
  std::unique_ptr<SupportApp> app_;
};

TEST_F(SettingsWriters, EveryWritersChangeIsInTheFileWhateverTheOrder) {
  using enum Step;
  const Row rows[] = {
      {"registration, then a macro", {share, stop_sharing, macro}, true, "", 1},
      {"name change, then a macro", {share, name, stop_sharing, macro}, true, "Ana", 1},
      {"a macro, then a registration", {macro, share}, true, "", 1},
      {"a macro, then exit", {macro, exit}, false, "", 1},
      {"a macro, then SIGTERM", {share, name, macro, sigterm}, true, "Ana", 1},
      {"apply while a macro is saved", {share, name, apply_during_macros}, true, "Ana", 10},
      {"two windows at once", {share, name, two_windows}, true, "Ana", 20},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    zk::testsupport::TempDir home;
    open(home.path());
    for (Step step : row.steps) {
      run(step);
      if (HasFatalFailure()) return;
    }
    // Read back before the window ends, if it still runs: each change was saved as it was made.
    auto saved = settings::Config::load(home.path());
    ASSERT_TRUE(saved) << saved.error().chained_text();
    EXPECT_EQ(saved->server.has_value(), row.server);
    EXPECT_EQ(saved->chat_name, row.chat_name);
    ASSERT_EQ(saved->macros.size(), row.macros);
    for (std::size_t i = 0; i < row.macros; ++i)
      EXPECT_EQ(saved->macros[i].name, "Macro " + std::to_string(i + 1));
    EXPECT_EQ(saved->audio_bitrate, kBitrate);
    if (row.steps.back() == apply_during_macros) {
      EXPECT_EQ(saved->device_name, "desk-9");
    }
    if (row.steps.back() == two_windows) {
      EXPECT_FALSE(saved->single_key_presses);
      EXPECT_FALSE(saved->hold_long_presses);
    }
    if (app_) {
      // A session opened now carries the name saved a moment ago.
      if (!row.chat_name.empty()) {
        app_->typed_id = "22A44B32X60Z";
        app_->open_session_for_id(ctx_);
        ASSERT_FALSE(app_->windows.empty());
        EXPECT_EQ(app_->windows.back()->window.request().identity.name, row.chat_name);
      }
      app_->on_exit();
      app_.reset();
    }
    // And nothing the end of the program did took anything away.
    auto after = settings::Config::load(home.path());
    ASSERT_TRUE(after);
    EXPECT_EQ(*after, *saved);
  }
}

}  // namespace
}  // namespace zorvik::gui::support
