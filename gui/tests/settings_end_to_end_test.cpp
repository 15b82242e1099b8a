// What a person sets stays set, as they meet it: Ana's program on Xvfb A shares until the relay
// has registered her computer, she types her name, stops sharing, connects by its ID to Ben's
// computer (a host sharing Xvfb B) and adds macros in the session window, all through XTest and
// the loopback test relay running as a process of its own. Her settings file then holds the
// relay's link, her name and the macros together; SIGTERM right after a macro ends her program in
// order; and a relay started again under another key is refused on the link that was kept.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <boost/asio/thread_pool.hpp>

#include "../../client/tests/session_fixture.hpp"
#include "macros_on_screen.hpp"
#include "two_computers.hpp"
#include "xvfb_sharing.hpp"
#include "zk/testsupport/async_runner.hpp"
#include "zk/testsupport/eventually.hpp"
#include "zk/testsupport/log_capture.hpp"
#include "zk/testsupport/temp_dir.hpp"
#include "zorvik/gui/support/support_app.hpp"
#include "zorvik/host/session/session_seams.hpp"
#include "zorvik/host/settings/config.hpp"
#include "zorvik/host/settings/settings_store.hpp"
#include "zorvik/host/start.hpp"

namespace zorvik::gui::support {
namespace {

using zk::testsupport::eventually;

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::Computer;
using testing::Look;
using testing::MacrosOnScreen;
using testing::Relay;
using testing::Shot;
using testing::shows_id;
using testing::SupportLayout;

constexpr std::uint32_t kReturn = 0xff0d;
constexpr std::uint32_t kControl = 0xffe3;
constexpr auto kLong = 90s;

class SettingsEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!zk::testsupport::Xclip::runs()) GTEST_SKIP() << "xclip cannot run here";
    for (const auto* c : {&a_, &b_})
      if (!c->error().empty()) GTEST_SKIP() << "Xvfb cannot start here: " << c->error();
    ASSERT_NE(relay_->port(), 0);
    ASSERT_TRUE(b_.x().fill_quadrants(1280, 720, {0x808080, 0x707070, 0x606060, 0x505050}));
    // Nobody is signed in on a test machine: the login-screen switch lets Ben's host go online.
    std::ofstream(machine_.path() / "LoginScreen") << "1";
    ::setenv("ZORVIK_MACHINE_DATA_DIR", machine_.path().c_str(), 1);
    a_.add_environment("LIBGL_ALWAYS_SOFTWARE=1");
    // Fresh settings, but for the toolbar docked at the top, where the test finds its buttons,
    // and no direct door or announcement, which would use ports other tests may hold.
    settings::Config config = settings::Config::new_();
    config.floating_toolbar = false;
    config.allow_direct = false;
    config.lan_discovery = false;
    ASSERT_TRUE(settings::SettingsStore::adopt(settings_folder(), config)->save());
  }
  void TearDown() override {
    if (HasFailure()) a_.screen().now().keep("settings-end-to-end-a");
    (void)a_.close();
    if (ben_) {
      ben_->host->stop_sharing();
      (void)eventually([&] { return ben_->host->status().sessions.empty(); }, 10s);
    }
    ::unsetenv("ZORVIK_MACHINE_DATA_DIR");
  }

  // Ben's computer: a host as the program starts it, sharing Xvfb B, registered with the relay as
  // the support window registers it.
  void start_ben() {
    settings::Config config;
    config.device_name = "ben-pc";
    config.keys = settings::DeviceKeys::generate();
    config.password_salt = "oKGio6SlpqeoqaqrrK2urw==";
    config.allow_direct = false;
    config.lan_discovery = false;
    config.chat_history = false;
    auto store = settings::SettingsStore::adopt(ben_data_.path(), config);
    ASSERT_TRUE(store->save());
    host::HostSeams seams = host::default_host_seams();
    host::session::SessionSeams session = host::session::system_session_seams(b_.display());
    // Xvfb has nobody signed in at a seat: the person is the test.
    session.console_user_signed_in = [] { return true; };
    seams.run_session = host::session::session_runner(std::move(session));
    seams.session_bar = [](std::optional<std::uint16_t>, std::shared_ptr<host::Clock>) {
      return std::make_shared<xvfb_testing::NoBar>();
    };
    auto started = host::start(runner_.executor(), pool_.get_executor(), store, seams);
    ASSERT_TRUE(started) << started.error().chained_text();
    ben_.emplace(std::move(*started));
    auto slot = std::make_shared<RelaySlot>();
    slot->attempt = 1;
    register_with_relay(runner_.executor(), relay_->url(), ben_->host, slot, 1, {});
    ASSERT_TRUE(eventually(
        [&] {
          const auto status = ben_->host->status();
          std::lock_guard lock(slot->mutex);
          return slot->state == RelayState(relay_states::Ready{}) && status.numeric_id &&
                 status.server_state == "online";
        },
        kLong));
  }

  fs::path settings_folder() const { return a_.home() / "config" / "zorvik-support"; }
  settings::Config settings_file() const {
    auto config = settings::Config::load(settings_folder());
    EXPECT_TRUE(config) << config.error().chained_text();
    return config ? std::move(*config) : settings::Config{};
  }

  // The share card's muted labels, "Your ID", "Password" and "Your name", each a row as tall as
  // a line of text (the edges of the larger text around them give thin rows of that colour too).
  static std::vector<testing::Span> labels(const SupportLayout& l, const Shot& s) {
    auto card = testing::share_card(l, s);
    if (!card) return {};
    std::vector<testing::Span> rows;
    for (const auto& row : s.ink_rows(card->box, Look().muted, 24))
      if (row.length() >= 8 && row.length() <= 14) rows.push_back(row);
    return rows;
  }

  // The connect screen's ID box, the typed ID, Enter.
  void type_id(Computer& c, const std::string& id) {
    const SupportLayout& l = c.layout();
    const Look look;
    Shot shot = c.screen().when([&](const Shot& s) { return l.cards(s, look.card).size() == 1; });
    const auto cards = l.cards(shot, look.card);
    ASSERT_EQ(cards.size(), 1U);
    // The ID box lies one item spacing below the "Their ID" label, the card's first muted line.
    const auto muted = shot.ink_rows(l.contents(cards[0]), look.muted, 24);
    if (muted.empty()) shot.keep("settings-end-to-end-connect");
    ASSERT_FALSE(muted.empty());
    c.click(l.content() + 150, muted[0].to + 22);
    ASSERT_TRUE(c.x().key('a', {kControl}));
    ASSERT_TRUE(c.x().type(id));
    ASSERT_TRUE(c.x().key(kReturn));
  }

  // The check boxes of a drop-down that opened under `button`, top to bottom: squares of the
  // button fill that `closed` did not show, looked for down several columns, so that the tick in
  // a ticked box's middle does not hide it.
  static std::vector<testing::Span> check_boxes(const Shot& closed, const Shot& open,
                                                const testing::Toolbar& t,
                                                const testing::Span& button) {
    const testing::Colours c;
    std::vector<testing::Span> found;
    for (int x = button.from + 4; x <= button.from + 22; x += 2) {
      const auto was = closed.runs_down(x, t.y1 + 2, t.y1 + 260, c.button, 2, 8);
      for (const testing::Span& run : open.runs_down(x, t.y1 + 2, t.y1 + 260, c.button, 2, 8)) {
        const bool there_before = std::any_of(was.begin(), was.end(), [&](const testing::Span& w) {
          return w.from == run.from && w.to == run.to;
        });
        if (run.length() > 24 || there_before) continue;
        auto same = std::find_if(found.begin(), found.end(), [&](const testing::Span& f) {
          return run.from < f.to && f.from < run.to;
        });
        if (same == found.end()) {
          found.push_back(run);
        } else {
          same->from = std::min(same->from, run.from);
          same->to = std::max(same->to, run.to);
        }
      }
    }
    std::sort(found.begin(), found.end(),
              [](const testing::Span& a, const testing::Span& b) { return a.from < b.from; });
    return found;
  }

  zk::testsupport::LogCapture log_{zk::log::Filter(zk::log::Level::Info)};
  std::unique_ptr<Relay> relay_ = std::make_unique<Relay>();
  Computer a_{"1600x900x24", "ana"};
  Computer b_{"1280x720x24", "ben"};
  zk::testsupport::TempDir machine_;
  zk::testsupport::TempDir ben_data_;
  zk::testsupport::AsyncRunner runner_{3};
  boost::asio::thread_pool pool_{2};
  std::optional<host::StartedHost> ben_;
  std::shared_ptr<zk::client::testing::FakeEnvironment> helper_environment_ =
      std::make_shared<zk::client::testing::FakeEnvironment>();
  zk::client::testing::WindowProbe probe_;
};

TEST_F(SettingsEndToEnd, TheLinkTheNameAndTheMacrosAllStayAndSigtermEndsInOrder) {
  // Ben shares his computer; his ID and password are what he would read out.
  start_ben();
  if (HasFatalFailure()) return;
  const std::string ben_id = *ben_->host->status().numeric_id;
  const std::string ben_password = ben_->host->status().otp;

  // Ana shares until the relay has registered her computer, and types her name.
  ASSERT_TRUE(a_.start(relay_->url())) << a_.log();
  ASSERT_TRUE(a_.choose(1));
  const SupportLayout& l = a_.layout();
  Shot shot = a_.screen().when(
      [&](const Shot& s) { return shows_id(l, s) && labels(l, s).size() >= 3; }, kLong);
  ASSERT_TRUE(shows_id(l, shot)) << a_.log();
  const auto muted = labels(l, shot);
  ASSERT_GE(muted.size(), 3U);
  // The name box lies one item spacing below its label; one frame sees the pointer over it
  // before the press.
  const int name_y = muted[2].to + 22;
  ASSERT_TRUE(a_.x().move_pointer(static_cast<std::int16_t>(l.content() + 150),
                                  static_cast<std::int16_t>(name_y)));
  std::this_thread::sleep_for(150ms);
  a_.click(l.content() + 150, name_y);
  ASSERT_TRUE(a_.x().type("Ana"));
  ASSERT_TRUE(a_.x().key(kReturn));
  ASSERT_TRUE(eventually([&] { return settings_file().chat_name == "Ana"; }, kLong)) << a_.log();
  const auto link = settings_file().server;
  ASSERT_TRUE(link);
  ASSERT_FALSE(link->numeric_id.empty());

  // Stop sharing, then connect to Ben's computer by its ID.
  a_.click_top_link();
  a_.rest_pointer();
  ASSERT_TRUE(a_.choose(0));
  type_id(a_, ben_id);
  if (HasFatalFailure()) return;
  auto session = a_.x().wait_for_window("zorvik-session", kLong);
  ASSERT_TRUE(session) << a_.log();
  ASSERT_TRUE(eventually(
      [&] {
        return a_.log_of_this_run().find("session window 1: Connecting -> NeedPassword") !=
               std::string::npos;
      },
      kLong))
      << a_.log_of_this_run();
  ASSERT_TRUE(a_.x().move_pointer(static_cast<std::int16_t>(session->x + session->width / 2),
                                  static_cast<std::int16_t>(session->y + session->height / 2)));
  ASSERT_TRUE(a_.x().type(ben_password));
  ASSERT_TRUE(a_.x().key(kReturn));
  ASSERT_TRUE(eventually(
      [&] {
        return a_.log_of_this_run().find("session window 1: access now control") !=
               std::string::npos;
      },
      kLong))
      << a_.log_of_this_run();

  // Macros > "Manage macros…", one macro added and saved.
  MacrosOnScreen on_a{a_, *session};
  const testing::Toolbar bar = on_a.enabled_toolbar();
  ASSERT_GE(bar.buttons.size(), 5U);
  const auto add = on_a.open_macros_window(bar);
  ASSERT_TRUE(add);
  on_a.add_macro(*add, "Greeting", "Hello, Ben!", 1);
  if (HasFatalFailure()) return;

  // Saved when Save was pressed, with what the others saved, and no later frame of the support
  // window takes any of it away.
  auto holds_everything = [&](std::size_t macros) {
    const settings::Config file = settings_file();
    return file.macros.size() == macros && file.server == link && file.chat_name == "Ana";
  };
  EXPECT_TRUE(eventually([&] { return holds_everything(1); }, 10s)) << a_.log_of_this_run();
  EXPECT_EQ(settings_file().macros[0].name, "Greeting");
  // Controls > "Send keys as single presses" switched off: saved at once too, and the support
  // window is asked for a frame, the frame that once put its own old copy of the settings back.
  const std::size_t before_keys = a_.log().size();
  const Shot closed = a_.screen().now();
  const testing::Span controls = bar.buttons[4];
  on_a.press(bar.middle(4).first, bar.middle(4).second);
  shot = a_.screen().when(
      [&](const Shot& s) { return check_boxes(closed, s, bar, controls).size() >= 3; }, kLong);
  const auto boxes = check_boxes(closed, shot, bar, controls);
  if (boxes.size() < 3) shot.keep("settings-end-to-end-no-controls");
  ASSERT_GE(boxes.size(), 3U) << "no Controls drop-down";
  // The last two: "Send keys as single presses", then "Hold a key down…".
  const testing::Span single = boxes[boxes.size() - 2];
  on_a.press(controls.from + 12, (single.from + single.to) / 2);
  ASSERT_TRUE(eventually(
      [&] {
        return a_.log().find("session window 1: keyboard: single presses false, hold long "
                             "presses true",
                             before_keys) != std::string::npos;
      },
      kLong))
      << a_.log_of_this_run();
  // A click beside the drop-down closes it.
  on_a.press(session->x + session->width - 3, session->y + 3);
  EXPECT_TRUE(eventually([&] { return !settings_file().single_key_presses; }, 10s));
  EXPECT_TRUE(holds_everything(1));

  // A second macro, and SIGTERM right after it: the macro is kept, Ben's side sees the session
  // end, and the program exits with 0.
  on_a.rest_pointer();
  on_a.add_macro(*add, "Farewell", "Bye", 2);
  if (HasFatalFailure()) return;
  EXPECT_EQ(a_.end_with(SIGTERM), 0) << a_.log_of_this_run();
  EXPECT_TRUE(holds_everything(2)) << a_.log_of_this_run();
  EXPECT_FALSE(settings_file().single_key_presses);
  EXPECT_NE(a_.log_of_this_run().find("SIGTERM received"), std::string::npos);
  EXPECT_NE(a_.log_of_this_run().find("session window 1: closing"), std::string::npos);
  // Ben's host saw the session, which carried the name Ana had saved, end.
  EXPECT_TRUE(eventually([&] { return !log_.matching("session ended: Ana").empty(); }, kLong));
  EXPECT_TRUE(eventually([&] { return ben_->host->status().sessions.empty(); }, kLong));

  // Ana shares again and someone connects: SIGTERM ends her program as closing its window does,
  // and the person helping sees the session end before the program is gone.
  ASSERT_TRUE(a_.start(relay_->url(), {"--share"})) << a_.log();
  shot = a_.screen().when([&](const Shot& s) { return shows_id(l, s); }, kLong);
  ASSERT_TRUE(shows_id(l, shot)) << a_.log_of_this_run();
  const auto [ana_id, ana_password] = testing::copy_id_and_password(a_, shot);
  ASSERT_EQ(ana_id, link->numeric_id);
  ASSERT_FALSE(ana_password.empty());
  helper_environment_->mode = zk::client::kClipboardOff;
  auto helper = zk::client::start_client_session(
      runner_.executor(), zk::client::routes::PublicRelay{relay_->url(), ana_id, ana_password},
      zk::client::testing::test_identity(), helper_environment_, probe_.wake());
  ASSERT_TRUE(probe_.wait_for<zk::client::events::Connected>(*helper.shared, kLong))
      << a_.log_of_this_run();
  ASSERT_TRUE(eventually(
      [&] {
        return a_.log_of_this_run().find("session started: helper (desk)") != std::string::npos;
      },
      kLong))
      << a_.log_of_this_run();
  EXPECT_EQ(a_.end_with(SIGTERM), 0) << a_.log_of_this_run();
  const auto ended = probe_.wait_for<zk::client::events::Ended>(*helper.shared, 10s);
  ASSERT_TRUE(ended);
  for (const char* line : {"SIGTERM received", "the Zorvik Support window was closed",
                           "stopped sharing this computer", "session ended: helper (desk)"}) {
    EXPECT_NE(a_.log_of_this_run().find(line), std::string::npos) << line << "\n" << a_.log_of_this_run();
  }
  EXPECT_TRUE(holds_everything(2));

  // The relay comes back under another key: the link Ana's computer kept refuses it.
  const std::uint16_t port = relay_->port();
  relay_->stop();
  relay_ = std::make_unique<Relay>(port, 0x3b);
  ASSERT_EQ(relay_->port(), port);
  ASSERT_TRUE(a_.start(relay_->url())) << a_.log();
  ASSERT_TRUE(a_.choose(1));
  EXPECT_TRUE(eventually(
      [&] {
        return a_.log_of_this_run().find(
                   "cannot register with the relay: the server's key changed since this device "
                   "registered — refusing to connect") != std::string::npos;
      },
      kLong))
      << a_.log_of_this_run();
  EXPECT_TRUE(holds_everything(2));
  EXPECT_EQ(a_.close(), 0);
}

}  // namespace
}  // namespace zorvik::gui::support
