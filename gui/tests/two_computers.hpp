// Two people's computers for the end-to-end tests: the loopback test relay as a process of its
// own, and per person an Xvfb server, a home folder and `zorvik` on them, driven through XTest
// and read back with the program's own X11 capture.
#pragma once

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "screen_regions.hpp"
#include "zk/testsupport/child_process.hpp"
#include "zk/testsupport/eventually.hpp"
#include "zk/testsupport/temp_dir.hpp"
#include "zk/testsupport/x_client.hpp"
#include "zk/testsupport/xclip.hpp"
#include "zk/testsupport/xvfb.hpp"
#include "zorvik/gui/tweaks.hpp"

namespace zorvik::gui::testing {

inline std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The light look the windows have here.
struct Look {
  Look() {
    const Tweaks d;
    bg = rgb(d.light.bg);
    card = rgb(d.light.card);
    text = rgb(d.light.text);
    muted = rgb(d.light.muted);
    accent_soft = rgb(d.light.accent_soft);
    sidebar = rgb(d.light.sidebar);
    mint = rgb(d.colors.mint_500);
    forest = rgb(d.colors.forest_900);
    danger = rgb(d.buttons.danger_fill);
  }
  Rgb bg, card, text, muted, accent_soft, sidebar, mint, forest, danger;
  const Rgb white{255, 255, 255};
};

// The test relay as a process of its own, so that it can be stopped and started again on its
// port, with the same key or (another `key_byte`) another one.
class Relay {
 public:
  explicit Relay(std::uint16_t port = 0, std::uint8_t key_byte = 0x2a) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string seed;
    for (int i = 0; i < 32; ++i) {
      seed += kHex[key_byte >> 4];
      seed += kHex[key_byte & 0xF];
    }
    child_ = std::make_unique<zk::testsupport::ChildProcess>(
        std::vector<std::string>{ZK_TEST_SERVER, "--port", std::to_string(port), "--seed", seed});
    const std::string line = child_->line();
    if (line.starts_with("listening "))
      port_ = static_cast<std::uint16_t>(std::stoul(line.substr(10)));
  }
  ~Relay() { stop(); }
  std::uint16_t port() const { return port_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  void stop() {
    if (!child_) return;
    ::kill(child_->pid(), SIGKILL);
    child_->wait();
    child_.reset();
  }

 private:
  std::unique_ptr<zk::testsupport::ChildProcess> child_;
  std::uint16_t port_ = 0;
};

// One person's computer: an X server, a home folder, and `zorvik` on them.
class Computer {
 public:
  Computer(const char* screen, std::string name) : name_(std::move(name)) {
    zk::testsupport::XvfbOptions options;
    options.screen = screen;
    auto started = zk::testsupport::Xvfb::start(options);
    if (!started) {
      error_ = started.error().chained_text();
      return;
    }
    xvfb_.emplace(std::move(*started));
    auto x = zk::testsupport::XClient::connect(xvfb_->display());
    if (!x) {
      error_ = x.error().chained_text();
      return;
    }
    x_.emplace(std::move(*x));
    reader_.emplace(xvfb_->display());
    std::ofstream(machine_.path() / "LoginScreen") << "1";
  }
  const std::string& error() const { return error_; }
  zk::testsupport::XClient& x() { return *x_; }
  ScreenReader& screen() { return *reader_; }
  const std::string& display() const { return xvfb_->display(); }
  std::string log() const { return slurp(log_); }
  // What the program now running wrote.
  std::string log_of_this_run() const { return log().substr(log_start_); }
  const std::filesystem::path& home() const { return home_.path(); }

  // More of the environment `zorvik` starts with, NAME=value each.
  void add_environment(std::string entry) { environment_.push_back(std::move(entry)); }
  // Whether the host started here may launch its session bar (by default it may not).
  void allow_session_bar() { session_bar_ = true; }

  // Starts `zorvik` with `args` and waits for its support window to draw its header.
  bool start(const std::string& relay, std::vector<std::string> args = {}) {
    std::vector<std::string> argv{"env",
                                  "-u",
                                  "GTK_THEME",
                                  "DISPLAY=" + display(),
                                  "HOME=" + home().string(),
                                  "XDG_CONFIG_HOME=" + (home() / "config").string(),
                                  "USER=" + name_,
                                  "ZORVIK_MACHINE_DATA_DIR=" + machine_.path().string()};
    if (!session_bar_) argv.emplace_back("ZORVIK_NO_SESSION_BAR=1");
    argv.insert(argv.end(), environment_.begin(), environment_.end());
    for (std::string part : {std::string(ZORVIK_BINARY), std::string("--relay"), relay,
                             std::string("--log-file"), log_.string(), std::string("--debug")})
      argv.push_back(std::move(part));
    argv.insert(argv.end(), args.begin(), args.end());
    log_start_ = log().size();
    zorvik_ = std::make_unique<zk::testsupport::ChildProcess>(std::move(argv));
    auto window = x_->wait_for_window("zorvik-support", std::chrono::seconds(60));
    if (!window) return false;
    window_ = *window;
    layout_ = SupportLayout{window->x, window->y, window->width, window->height};
    const Look look;
    screen().when([&](const Shot& s) { return layout_.find_header(s, look.sidebar); },
                  std::chrono::seconds(60));
    return layout_.top != 0;
  }
  // Closes the support window as a window manager would; the exit code.
  int close() {
    if (!zorvik_) return -1;
    (void)x_->request_close(window_.id);
    const int code = zorvik_->wait();
    zorvik_.reset();
    return code;
  }
  // Sends `signal` to the program, as logout, shutdown or a closed terminal does; the exit code.
  int end_with(int signal) {
    if (!zorvik_) return -1;
    (void)::kill(zorvik_->pid(), signal);
    const int code = zorvik_->wait();
    zorvik_.reset();
    return code;
  }
  const SupportLayout& layout() const { return layout_; }
  const zk::testsupport::XWindow& window() const { return window_; }
  void rest_pointer() {
    (void)x_->move_pointer(static_cast<std::int16_t>(layout_.wx + layout_.ww - 4),
                           static_cast<std::int16_t>(layout_.bottom() - 4));
  }
  void click(int x, int y) {
    (void)x_->click(static_cast<std::int16_t>(x), static_cast<std::int16_t>(y));
  }
  // "Back" and "Stop sharing" sit at the top left of the screens.
  void click_top_link() { click(layout_.left() + 12, layout_.top + 29); }

  // The choose screen's card `n` (0 or 1), clicked.
  bool choose(int n) {
    const Look look;
    Shot shot =
        screen().when([&](const Shot& s) { return layout_.cards(s, look.card).size() == 2; });
    const auto cards = layout_.cards(shot, look.card);
    if (cards.size() != 2) return false;
    click(layout_.left() + 200, (cards[n].from + cards[n].to) / 2);
    rest_pointer();
    return true;
  }

 private:
  std::string name_;
  std::string error_;
  std::optional<zk::testsupport::Xvfb> xvfb_;
  std::optional<zk::testsupport::XClient> x_;
  std::optional<ScreenReader> reader_;
  zk::testsupport::TempDir home_;
  zk::testsupport::TempDir machine_;
  const std::filesystem::path log_ = home_.path() / "zorvik.log";
  std::size_t log_start_ = 0;
  std::vector<std::string> environment_;
  bool session_bar_ = false;
  std::unique_ptr<zk::testsupport::ChildProcess> zorvik_;
  zk::testsupport::XWindow window_;
  SupportLayout layout_;
};

// The share card's lines in the text colour: the ID (once known), then the password.
struct ShareCard {
  Box box;
  std::vector<Span> strong;
};
inline std::optional<ShareCard> share_card(const SupportLayout& l, const Shot& s) {
  const Look look;
  const auto cards = l.cards(s, look.card);
  if (cards.empty() || cards[0].length() < 200) return std::nullopt;
  ShareCard card{l.contents(cards[0]), {}};
  card.strong =
      s.ink_rows(Box{card.box.x0, card.box.y0, card.box.x0 + 150, card.box.y1}, look.text, 24);
  return card;
}
// Sharing with its ID: the ID, the password and the relay line, and the lit dot (a small disc,
// where the spinner is a ring).
inline bool shows_id(const SupportLayout& l, const Shot& s) {
  auto card = share_card(l, s);
  if (!card || card->strong.size() < 3 || card->strong[0].length() < 17) return false;
  const auto dot = s.bounds(card->box, Look().mint, 10);
  return dot && dot->width() <= 14 && dot->height() <= 14;
}

// What the Copy buttons of a share card showing its ID put on the clipboard, read back with
// xclip: the ID, then the password; an empty text for one that did not come.
inline std::pair<std::string, std::string> copy_id_and_password(Computer& c, const Shot& shot) {
  const SupportLayout& l = c.layout();
  auto card = share_card(l, shot);
  if (!card || card->strong.size() < 2) return {};
  zk::testsupport::Xclip clip(c.display(), c.home());
  const Look look;
  std::string last;
  auto copy = [&](const Span& row) -> std::string {
    // The last cluster of ink on the row is the label of its Copy button.
    const auto words =
        ink_columns(shot, Box{card->box.x0, row.from, card->box.x1 + 120, row.to}, look.text, 10);
    if (words.size() < 2) return {};
    c.click((words.back().from + words.back().to) / 2, (row.from + row.to) / 2);
    c.rest_pointer();
    std::optional<std::string> got;
    (void)zk::testsupport::eventually(
        [&] {
          got = clip.read("UTF8_STRING");
          return got && !got->empty() && *got != last;
        },
        std::chrono::seconds(60));
    last = got.value_or("");
    return last;
  };
  std::string id = copy(card->strong[0]);
  std::string password = copy(card->strong[1]);
  return {std::move(id), std::move(password)};
}

// B's `zorvik --connect 127.0.0.1:{port}` and its session window, with `password` typed into
// the prompt, which asks for it before anything is dialed. Fatal failures end the caller's step
// (wrap the call in ASSERT_NO_FATAL_FAILURE).
inline void connect_directly(Computer& b, const std::string& relay_url, std::uint16_t port,
                             const std::string& password, zk::testsupport::XWindow& session) {
  using namespace std::chrono_literals;
  constexpr std::uint32_t kReturn = 0xff0d;
  ASSERT_TRUE(b.start(relay_url, {"--connect", "127.0.0.1:" + std::to_string(port)})) << b.log();
  auto window = b.x().wait_for_window("zorvik-session", 90s);
  ASSERT_TRUE(window) << b.log();
  session = *window;
  ASSERT_TRUE(zk::testsupport::eventually(
      [&] { return b.log().find("session window 1: Connecting -> NeedPassword") != std::string::npos; },
      90s))
      << b.log();
  ASSERT_TRUE(b.x().move_pointer(static_cast<std::int16_t>(session.x + session.width / 2),
                                 static_cast<std::int16_t>(session.y + session.height / 2)));
  ASSERT_TRUE(b.x().type(password));
  ASSERT_TRUE(b.x().key(kReturn));
}

}  // namespace zorvik::gui::testing
