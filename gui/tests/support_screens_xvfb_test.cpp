// The support window's screens as a person sees them, light and with GTK_THEME=Adwaita:dark: the
// window runs in this process on a private Xvfb, driven by XTest and read back with the program's
// own X11 capture, each screen judged by region (colours at points, the share of a region near a
// colour, the height of the lines of text): the choice cards and the hover outline, the connect
// card, the share card before and after this computer has its ID, the connected card, the
// permission question and a toast.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include <boost/asio/thread_pool.hpp>

#include "screen_regions.hpp"
#include "zk/base/queue.hpp"
#include "zk/testsupport/eventually.hpp"
#include "zk/testsupport/temp_dir.hpp"
#include "zk/testsupport/test_server.hpp"
#include "zk/testsupport/x_client.hpp"
#include "zk/testsupport/xvfb.hpp"
#include "zorvik/gui/shell/native_window.hpp"
#include "zorvik/gui/support/support_app.hpp"
#include "zorvik/gui/tweaks.hpp"

namespace zorvik::gui::support {
namespace {

using zk::testsupport::eventually;

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::Box;
using testing::Rgb;
using testing::Shot;
using testing::Span;
using zk::testsupport::TestServer;

constexpr int kWheelDown = 5;

// What the screens are judged by: the palette in use and the fixed colours.
struct Look {
  explicit Look(bool dark_theme) {
    const Tweaks defaults;
    const Palette& p = dark_theme ? defaults.dark : defaults.light;
    bg = testing::rgb(p.bg);
    card = testing::rgb(p.card);
    text = testing::rgb(p.text);
    muted = testing::rgb(p.muted);
    accent_soft = testing::rgb(p.accent_soft);
    sidebar = testing::rgb(p.sidebar);
    mint = testing::rgb(defaults.colors.mint_500);
    link = testing::rgb(defaults.colors.mint_600);
    forest = testing::rgb(defaults.colors.forest_900);
    danger = testing::rgb(defaults.buttons.danger_fill);
    primary = testing::rgb(defaults.buttons.primary_fill);
  }
  Rgb bg, card, text, muted, accent_soft, sidebar, mint, link, forest, danger, primary;
  const Rgb white{255, 255, 255};
};

class SupportScreens : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    zk::testsupport::XvfbOptions options;
    options.screen = "1024x768x24";
    auto server = zk::testsupport::Xvfb::start(options);
    if (!server) GTEST_SKIP() << "Xvfb cannot start here: " << server.error().chained_text();
    xvfb_.emplace(std::move(*server));
    auto x = zk::testsupport::XClient::connect(xvfb_->display());
    ASSERT_TRUE(x) << x.error().chained_text();
    x_.emplace(std::move(*x));
    ::setenv("DISPLAY", xvfb_->display().c_str(), 1);
    ::setenv("HOME", home_.path().c_str(), 1);
    ::setenv("ZORVIK_NO_SESSION_BAR", "1", 1);
    // Nobody is signed in on a test machine: the login-screen switch lets the host go online.
    std::ofstream(machine_.path() / "LoginScreen") << "1";
    ::setenv("ZORVIK_MACHINE_DATA_DIR", machine_.path().c_str(), 1);
    if (GetParam()) {
      ::setenv("GTK_THEME", "Adwaita:dark", 1);
    } else {
      ::unsetenv("GTK_THEME");
    }
  }
  void TearDown() override {
    ::unsetenv("GTK_THEME");
    ::unsetenv("ZORVIK_MACHINE_DATA_DIR");
    runtime_.stop();
    runtime_.join();
    blocking_.stop();
    blocking_.join();
  }

  std::optional<zk::testsupport::Xvfb> xvfb_;
  std::optional<zk::testsupport::XClient> x_;
  zk::testsupport::TempDir home_;
  zk::testsupport::TempDir machine_;
  boost::asio::thread_pool runtime_{4};
  boost::asio::thread_pool blocking_{2};
};

// The lines of text of `colour` in `box`, each as tall as its tallest glyph.
std::vector<Span> lines_of(const Shot& shot, const Box& box, const Rgb& colour) {
  return shot.ink_rows(box, colour, 24);
}

TEST_P(SupportScreens, EveryScreenShowsItsCardsTextsAndColours) {
  const bool dark = GetParam();
  const Look look(dark);
  TestServer server({});
  std::atomic<bool> refuse_registration{true};
  server.set_override([&](const TestServer::Request& r) -> std::optional<TestServer::Reply> {
    if (r.target == "/api/adhoc/register" && refuse_registration)
      return TestServer::Reply{503, R"({"error":"the relay is resting"})"};
    return std::nullopt;
  });

  std::mutex host_mutex;
  std::shared_ptr<host::Host> host;
  SupportEnv env = default_support_env(home_.path() / "data", server.url(), runtime_.get_executor(),
                                       blocking_.get_executor());
  env.fetch_announcements = false;
  auto start_host = env.start_host;
  env.start_host = [&, start_host](std::shared_ptr<settings::SettingsStore> settings) {
    auto started = start_host(std::move(settings));
    std::lock_guard lock(host_mutex);
    if (started) host = started->host;
    return started;
  };
  auto the_host = [&] {
    std::lock_guard lock(host_mutex);
    return host;
  };

  std::string failure;
  Shot shot;
  auto fail = [&](const std::string& what) {
    if (failure.empty()) failure = what;
    shot.keep(std::string("support-screens-") + (dark ? "dark" : "light"));
  };
  std::uint32_t window_id = 0;
  auto steps = [&] {
    testing::ScreenReader screen(xvfb_->display());
    auto window = x_->wait_for_window("zorvik-support", 60s);
    if (!window) return fail("the support window did not open");
    window_id = window->id;
    const int wx = window->x, wy = window->y, ww = window->width, wh = window->height;
    // Out of the way, unless a step puts it somewhere.
    (void)x_->move_pointer(static_cast<std::int16_t>(wx + ww - 5),
                           static_cast<std::int16_t>(wy + wh - 5));

    // The header is drawn: its bottom is where the body begins.
    shot = screen.when([&](const Shot& s) { return s.at(wx + 5, wy + 5) == look.sidebar; });
    const auto header = shot.runs_down(wx + 5, wy, wy + wh, look.sidebar, 0);
    if (header.empty() || header[0].from != wy) return fail("no header at the top");
    const int top = header[0].to;
    const int left = wx + 28;
    const int bottom = wy + wh;
    // Cards down a column inside their left margin.
    const int card_column = left + 8;
    auto cards = [&](const Shot& s, const Rgb& fill) {
      return s.runs_down(card_column, top, bottom, fill, 2, 30);
    };

    // ---- Choose: two cards on the body colour, the title in the text colour ----
    shot = screen.when([&](const Shot& s) { return cards(s, look.card).size() == 2; });
    auto choice = cards(shot, look.card);
    if (choice.size() != 2) return fail("the choose screen does not show two cards");
    if (shot.at(wx + ww - 10, bottom - 10) != look.bg || shot.at(wx + 10, top + 5) != look.bg)
      return fail("the body is not the palette's bg: " + testing::text(shot.at(wx + 10, top + 5)));
    {
      const auto title = lines_of(shot, Box{left, top, left + 500, choice[0].from}, look.text);
      if (title.empty() || title[0].length() < 15)
        return fail("the choose screen's title is missing or small");
      // Both lines of each card: the strong title and the muted description.
      for (const Span& c : choice) {
        const Box inside{left + 60, c.from + 4, left + 560, c.to - 4};
        if (shot.share(inside, look.text, 24) < 0.01 || shot.share(inside, look.muted, 24) < 0.01)
          return fail("a choice card lacks its title or description");
      }
    }
    const Box first_edge{left - 3, choice[0].from + 14, left + 3, choice[0].to - 14};
    if (shot.count(first_edge, look.mint, 24) != 0) return fail("an outline before any hover");
    // Hovered, the card is outlined in mint.
    (void)x_->move_pointer(static_cast<std::int16_t>(left + 200),
                           static_cast<std::int16_t>((choice[0].from + choice[0].to) / 2));
    shot = screen.when(
        [&](const Shot& s) { return s.count(first_edge, look.mint, 24) >= first_edge.height(); });
    if (shot.count(first_edge, look.mint, 24) < first_edge.height())
      return fail("the hovered card shows no mint outline");
    const Box second_edge{left - 3, choice[1].from + 14, left + 3, choice[1].to - 14};
    if (shot.count(second_edge, look.mint, 24) != 0)
      return fail("the card not hovered is outlined");

    // ---- Connect: the card with the ID box and the primary Connect button ----
    (void)x_->click(static_cast<std::int16_t>(left + 200),
                    static_cast<std::int16_t>((choice[0].from + choice[0].to) / 2));
    auto connect_button = [&](const Shot& s) {
      return s.runs_down(left + 18 + 100, top, bottom, look.primary, 2, 30);
    };
    shot = screen.when([&](const Shot& s) { return connect_button(s).size() == 1; });
    const auto button = connect_button(shot);
    if (button.size() != 1 || std::abs(button[0].length() - 38) > 2)
      return fail("the connect screen has no 38-point Connect button");
    {
      // Above the label, below the rounded corners.
      const auto across =
          shot.runs_across(button[0].from + 8, left, left + 700, look.primary, 2, 30);
      if (across.empty() || std::abs(across[0].length() - 460) > 4)
        return fail("the Connect button is not the card's 460 points wide");
      const auto card = cards(shot, look.card);
      if (card.size() != 1 || card[0].from > button[0].from || card[0].to < button[0].to)
        return fail("the Connect button is not inside the connect card");
      // White label on the button; "Back" in the link colour above the title.
      if (shot.count(Box{left + 180, button[0].from, left + 280, button[0].to}, look.white, 40) <
          20)
        return fail("the Connect button has no white label");
      if (shot.count(Box{left, top, left + 60, top + 45}, look.link, 30) < 10)
        return fail("no Back link");
    }
    (void)x_->click(static_cast<std::int16_t>(left + 12), static_cast<std::int16_t>(top + 29));
    shot = screen.when([&](const Shot& s) { return cards(s, look.card).size() == 2; });
    choice = cards(shot, look.card);
    if (choice.size() != 2) return fail("Back did not lead to the choose screen");

    // ---- Share, before the ID: the relay refused; dashes, the danger line and Try again ----
    (void)x_->click(static_cast<std::int16_t>(left + 200),
                    static_cast<std::int16_t>((choice[1].from + choice[1].to) / 2));
    (void)x_->move_pointer(static_cast<std::int16_t>(wx + ww - 5),
                           static_cast<std::int16_t>(bottom - 5));
    const int content = left + 18;
    auto share_card = [&](const Shot& s) -> std::optional<Box> {
      const auto c = cards(s, look.card);
      if (c.empty() || c[0].length() < 200) return std::nullopt;
      return Box{content, c[0].from, content + 460, c[0].to};
    };
    // Judged as first seen: no frame may show the card's texts at another size.
    shot = screen.when([&](const Shot& s) {
      auto c = share_card(s);
      return c && !lines_of(s, Box{content, c->y0, content + 150, c->y1}, look.text).empty();
    });
    auto card = share_card(shot);
    if (!card) return fail("no share card");
    {
      // The first line of the text colour is the password; above it only muted ink: the label
      // and the three dashes that stand for the ID.
      const auto strong =
          lines_of(shot, Box{content, card->y0, content + 150, card->y1}, look.text);
      const auto quiet =
          lines_of(shot, Box{content, card->y0, content + 300, card->y1}, look.muted);
      if (strong.empty() || quiet.size() < 3) return fail("the share card's lines are missing");
      const Span dashes = quiet[1];
      if (dashes.to > strong[0].from || dashes.length() > 5)
        return fail("no dashes where the ID would be");
      const auto three = testing::ink_columns(
          shot, Box{content, dashes.from, content + 300, dashes.to}, look.muted, 6);
      if (three.size() != 3) return fail(std::to_string(three.size()) + " dashes, not 3");
      // Each dash as wide as a character of the 30-point monospace font, not a small one.
      for (const Span& d : three)
        if (d.length() < 12) return fail("a dash " + std::to_string(d.length()) + " px wide");
      if (strong[0].length() < 14)
        return fail("the password is " + std::to_string(strong[0].length()) +
                    " px tall, not the 26-point size");
    }

    shot = screen.when([&](const Shot& s) {
      auto c = share_card(s);
      return c && s.count(*c, look.danger, 30) > 50;
    });
    card = share_card(shot);
    if (!card || shot.count(*card, look.danger, 30) <= 50)
      return fail("the share card does not show the relay's refusal");

    // "Try again" once the relay takes registrations: Ready, online, the ID.
    refuse_registration = false;
    {
      // The button is the last line of the card, right of the danger text's wrap: found by its
      // outline as the lowest row of the card with the button's label colour near the left.
      const auto danger_rows = shot.ink_rows(*card, look.danger, 30);
      if (danger_rows.empty()) return fail("no danger line");
      const int below = danger_rows.back().to;
      const auto label = lines_of(shot, Box{content, below, content + 200, card->y1}, look.text);
      if (label.empty()) return fail("no Try again button below the refusal");
      (void)x_->click(static_cast<std::int16_t>(content + 30),
                      static_cast<std::int16_t>((label[0].from + label[0].to) / 2));
      (void)x_->move_pointer(static_cast<std::int16_t>(wx + ww - 5),
                             static_cast<std::int16_t>(bottom - 5));
    }
    // Ready and online: three lines of text (ID, password, relay line) and the lit dot, a small
    // disc where the spinner was a ring.
    auto ready = [&](const Shot& s) {
      auto c = share_card(s);
      if (!c) return false;
      const auto strong = lines_of(s, Box{content, c->y0, content + 150, c->y1}, look.text);
      const auto dot = s.bounds(*c, look.mint, 10);
      return strong.size() >= 3 && dot && dot->width() <= 14 && dot->height() <= 14;
    };
    shot = screen.when(ready, 40s);
    card = share_card(shot);
    if (!card || !ready(shot)) return fail("not Ready with the lit dot after Try again");
    {
      const auto strong =
          lines_of(shot, Box{content, card->y0, content + 150, card->y1}, look.text);
      // A font's size is its ascent to descent: DejaVu Sans Mono's capitals and digits are 0.63
      // of it, 19 px at 30 points and 16 at 26, where the body size gives 11.
      if (strong[0].length() < 17 || strong[0].length() > 22)
        return fail("the ID is " + std::to_string(strong[0].length()) +
                    " px tall, not the 30-point size");
      if (strong[1].length() < 14 || strong[1].length() > 19)
        return fail("the password is " + std::to_string(strong[1].length()) +
                    " px tall, not the 26-point size");
      if (shot.count(*card, look.danger, 30) != 0) return fail("the refusal stayed");
    }

    // ---- A person connects: the toast, then the connected card ----
    auto h = the_host();
    if (!h) return fail("no host");
    auto [sender, receiver] = zk::base::make_queue<zk::proto::HostToController>();
    host::SessionSummary summary{0, "Ana Lima", "view", "via relay, runs Zorvik 0.43.0", false};
    const auto session = h->register_session(summary, host::SessionAccess{}, sender);
    const Box toast_area{wx + ww / 2 - 250, bottom - 24 - 60, wx + ww / 2 + 250, bottom - 24};
    shot = screen.when([&](const Shot& s) { return s.count(toast_area, look.forest, 0) > 2000; });
    if (shot.count(toast_area, look.forest, 0) <= 2000) return fail("no toast at the bottom");
    if (shot.count(toast_area, look.white, 40) < 80) return fail("the toast has no white text");
    // It lies 24 points above the bottom edge.
    const auto toast_rows = shot.runs_down(wx + ww / 2, bottom - 100, bottom, look.forest, 0, 5);
    if (toast_rows.empty() || std::abs(toast_rows.back().to - (bottom - 24)) > 1)
      return fail("the toast is not 24 points above the bottom");

    // ---- The permission question, answered by a click ----
    const Box middle{wx + 120, wy + 120, wx + ww - 120, wy + wh - 120};
    const int danger_before = shot.count(middle, look.danger, 2);
    h->ask_control(session.id);
    auto asked = [&](const Shot& s) {
      return s.count(middle, look.primary, 2) > 1000 &&
             s.count(middle, look.danger, 2) > danger_before + 1000;
    };
    shot = screen.when(asked);
    if (!asked(shot)) return fail("no question window with its two buttons");
    {
      if (shot.share(middle, look.text, 24) < 0.003) return fail("the question has no text");
      // The buttons' row: the tallest run of the primary colour.
      Span buttons{};
      for (const Span& r : shot.ink_rows(middle, look.primary, 2))
        if (r.length() > buttons.length()) buttons = r;
      // Above the labels, below the rounded corners.
      const int y = buttons.from + 5;
      const auto allow = shot.runs_across(y, middle.x0, middle.x1, look.primary, 2, 30);
      const auto refuse = shot.runs_across(y, middle.x0, middle.x1, look.danger, 2, 30);
      if (allow.empty() || refuse.empty() || refuse[0].from < allow[0].to)
        return fail("not the allow button, then Don't allow, on one row");
      (void)x_->click(static_cast<std::int16_t>((refuse[0].from + refuse[0].to) / 2),
                      static_cast<std::int16_t>(y));
      (void)x_->move_pointer(static_cast<std::int16_t>(wx + ww - 5),
                             static_cast<std::int16_t>(bottom - 5));
    }
    if (!eventually([&] { return h->pending_questions().empty(); }))
      return fail("Don't allow did not answer the question");
    shot = screen.when([&](const Shot& s) { return s.count(middle, look.primary, 2) < 200; });
    if (shot.count(middle, look.primary, 2) >= 200) return fail("the answered question stayed");

    // ---- The connected card, scrolled into view: the person's row and Disconnect ----
    for (int i = 0; i < 6; ++i)
      (void)x_->click(static_cast<std::int16_t>(left + 600), static_cast<std::int16_t>(top + 200),
                      kWheelDown);
    (void)x_->move_pointer(static_cast<std::int16_t>(wx + ww - 5),
                           static_cast<std::int16_t>(bottom - 5));
    auto connected = [&](const Shot& s) -> std::optional<Box> {
      for (const Span& r : cards(s, look.accent_soft))
        if (r.length() > 80) return Box{content, r.from, content + 460, r.to};
      return std::nullopt;
    };
    shot = screen.when([&](const Shot& s) {
      auto c = connected(s);
      return c && s.count(*c, look.danger, 2) > 300;
    });
    const auto people = connected(shot);
    if (!people) return fail("no connected card in accent_soft");
    if (shot.count(*people, look.danger, 2) <= 300) return fail("no Disconnect in the card");
    if (shot.share(*people, look.text, 24) < 0.01) return fail("the connected card has no text");
    // The lit dot beside the person's name.
    if (shot.count(*people, look.mint, 10) < 20) return fail("no lit dot beside the person");
    // Nothing of the card, its separator included, reaches past its edge.
    const Box beside{people->x1 + 20, people->y0, wx + ww - 20, people->y1};
    auto clear = [&](const Shot& s) {
      return s.count(beside, look.bg, 2) == beside.width() * beside.height();
    };
    // Once the toast has gone.
    shot = screen.when(clear, 30s);
    if (!clear(shot)) return fail("the connected card draws past its edge");
  };
  std::thread driver([&] {
    steps();
    if (window_id != 0) (void)x_->request_close(window_id);
  });

  shell::NativeOptions options = support_window_options();
  const zk::Status run = shell::run_native(options, [&](shell::GuiContext& ctx) {
    return std::make_unique<SupportApp>(ctx, std::move(env), std::nullopt, false);
  });
  driver.join();
  EXPECT_TRUE(run) << run.error().chained_text();
  EXPECT_EQ(failure, "");
}

INSTANTIATE_TEST_SUITE_P(Themes, SupportScreens, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& param) {
                           return param.param ? std::string("Dark") : std::string("Light");
                         });

}  // namespace
}  // namespace zorvik::gui::support
