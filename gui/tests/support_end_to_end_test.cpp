// Two people, two computers: `zorvik` on Xvfb A shares its screen, `zorvik` on Xvfb B connects to
// it by its ID, both through the loopback test relay running as a process of its own, each with
// its own home folder, and driven only by XTest input. What each person sees is read back with
// the program's own X11 capture, what the Copy buttons put on the clipboard with xclip.
#include <gtest/gtest.h>

#include <signal.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>

#include "two_computers.hpp"
#include "zk/testsupport/child_process.hpp"
#include "zk/testsupport/eventually.hpp"
#include "zk/testsupport/temp_dir.hpp"
#include "zk/testsupport/x_client.hpp"
#include "zk/testsupport/xclip.hpp"
#include "zk/testsupport/xvfb.hpp"
#include "zorvik/gui/tweaks.hpp"

namespace zorvik::gui::support {
namespace {

using zk::testsupport::eventually;

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::Box;
using testing::Computer;
using testing::Look;
using testing::Relay;
using testing::Rgb;
using testing::share_card;
using testing::ShareCard;
using testing::Shot;
using testing::shows_id;
using testing::slurp;
using testing::Span;
using testing::SupportLayout;

constexpr std::uint32_t kReturn = 0xff0d;
constexpr std::uint32_t kControl = 0xffe3;
constexpr std::uint8_t kWheelDown = 5;
constexpr std::array<std::uint32_t, 4> kQuadrants{0xD03020, 0x20B040, 0x2050D0, 0xE0C020};

class SupportEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!zk::testsupport::Xclip::runs()) GTEST_SKIP() << "xclip cannot run here";
    for (const auto* c : {&a_, &b_})
      if (!c->error().empty()) GTEST_SKIP() << "Xvfb cannot start here: " << c->error();
    ASSERT_NE(relay_->port(), 0);
    ASSERT_TRUE(a_.x().fill_quadrants(1280, 720, kQuadrants));
  }

  // On A: the second card, then the ID once the relay gave it; both Copy buttons read back.
  void share_on_a(std::string& id, std::string& password) {
    ASSERT_TRUE(a_.start(relay_->url())) << a_.log();
    ASSERT_TRUE(a_.choose(1));
    const SupportLayout& l = a_.layout();
    Shot shot = a_.screen().when([&](const Shot& s) { return shows_id(l, s); }, 40s);
    ASSERT_TRUE(shows_id(l, shot)) << a_.log();
    std::tie(id, password) = testing::copy_id_and_password(a_, shot);
  }

  // On B: the connect screen, the typed text, Enter.
  void type_id_on_b(const std::string& typed, bool first) {
    const SupportLayout& l = b_.layout();
    const Look look;
    if (first) {
      ASSERT_TRUE(b_.choose(0));
    }
    Shot shot = b_.screen().when([&](const Shot& s) { return l.cards(s, look.card).size() == 1; });
    const auto cards = l.cards(shot, look.card);
    ASSERT_EQ(cards.size(), 1U);
    // The ID box lies one item spacing below the "Their ID" label, the card's first muted line.
    const auto muted = shot.ink_rows(l.contents(cards[0]), look.muted, 24);
    if (muted.empty()) shot.keep("end-to-end-connect");
    ASSERT_FALSE(muted.empty());
    b_.click(l.content() + 150, muted[0].to + 22);
    ASSERT_TRUE(b_.x().key('a', {kControl}));
    ASSERT_TRUE(b_.x().type(typed));
    ASSERT_TRUE(b_.x().key(kReturn));
  }

  // B's session window `n` asks for the password: typed into its prompt.
  void type_password_on_b(int n, const std::string& password) {
    const std::string asked =
        "session window " + std::to_string(n) + ": Connecting -> NeedPassword";
    ASSERT_TRUE(eventually([&] { return b_.log().find(asked) != std::string::npos; })) << b_.log();
    ASSERT_TRUE(b_.x().type(password));
    ASSERT_TRUE(b_.x().key(kReturn));
  }

  // Closes a session window of B and waits until the support window is uncovered.
  void close_session_on_b(const zk::testsupport::XWindow& window) {
    ASSERT_TRUE(b_.x().request_close(window.id));
    EXPECT_TRUE(eventually([&] { return !b_.x().wait_for_window("zorvik-session", 0ms); }));
  }

  std::unique_ptr<Relay> relay_ = std::make_unique<Relay>();
  Computer a_{"1280x720x24", "ana"};
  Computer b_{"1920x1080x24", "ben"};
};

TEST_F(SupportEndToEnd, AConnectsToBThroughTheRelaySeesItsScreenAndIsDisconnected) {
  std::string id, password;
  share_on_a(id, password);
  ASSERT_EQ(id.size(), 12U) << id;
  for (char c : id)
    EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(c)) ||
                std::isupper(static_cast<unsigned char>(c)))
        << id;
  ASSERT_EQ(password.size(), 9U) << password;
  for (char c : password)
    EXPECT_FALSE(std::isupper(static_cast<unsigned char>(c)) || c == ' ') << password;
  // What the relay gave is what A keeps in its settings.
  EXPECT_NE(slurp(a_.home() / "config" / "zorvik-support" / "config.json").find(id),
            std::string::npos);

  // B types the ID as people read it out: in groups, in lower case.
  ASSERT_TRUE(b_.start(relay_->url())) << b_.log();
  std::string spoken;
  for (std::size_t i = 0; i < id.size(); ++i) {
    if (i > 0 && i % 3 == 0) spoken += ' ';
    spoken += static_cast<char>(std::tolower(static_cast<unsigned char>(id[i])));
  }
  type_id_on_b(spoken, true);
  auto session = b_.x().wait_for_window("zorvik-session", 30s);
  ASSERT_TRUE(session) << b_.log();
  type_password_on_b(1, password);
  ASSERT_TRUE(eventually([&] {
    return b_.log().find("session window 1: Connecting -> Connected") != std::string::npos;
  })) << b_.log();

  // A: the toast at the bottom, and the person in the connected card.
  const Look look;
  const SupportLayout& la = a_.layout();
  const Box toast{la.wx + la.ww / 2 - 250, la.bottom() - 84, la.wx + la.ww / 2 + 250,
                  la.bottom() - 24};
  Shot shot =
      a_.screen().when([&](const Shot& s) { return s.count(toast, look.forest, 0) > 2000; });
  EXPECT_GT(shot.count(toast, look.forest, 0), 2000) << a_.log();
  EXPECT_GT(shot.count(toast, look.white, 40), 80);
  EXPECT_NE(a_.log().find("session started: ben ("), std::string::npos) << a_.log();

  // B's window shows A's screen: its quadrants around the support window.
  const auto& sw = *session;
  shot = b_.screen().when([&](const Shot& s) {
    const Box inside{sw.x, sw.y, sw.x + sw.width, sw.y + sw.height};
    return s.count(inside, testing::rgb(kQuadrants[1]), 12) > 5000 &&
           s.count(inside, testing::rgb(kQuadrants[3]), 12) > 5000;
  });
  const Box inside{sw.x, sw.y, sw.x + sw.width, sw.y + sw.height};
  EXPECT_GT(shot.count(inside, testing::rgb(kQuadrants[1]), 12), 5000) << b_.log();
  EXPECT_GT(shot.count(inside, testing::rgb(kQuadrants[3]), 12), 5000);

  // A disconnects B from the connected card, scrolled into view.
  for (int i = 0; i < 6; ++i)
    (void)a_.x().click(static_cast<std::int16_t>(la.left() + 600),
                       static_cast<std::int16_t>(la.top + 150), kWheelDown);
  a_.rest_pointer();
  auto disconnect = [&](const Shot& s) -> std::optional<std::pair<int, int>> {
    for (const Span& r : la.cards(s, look.accent_soft)) {
      const Box card = la.contents(r);
      const auto rows = s.ink_rows(card, look.danger, 2);
      if (rows.empty() || rows[0].length() < 20) continue;
      // Above the label, below the rounded corners.
      const auto across =
          s.runs_across(rows[0].from + 5, card.x0, card.x1 + 40, look.danger, 2, 20);
      if (!across.empty())
        return std::pair{(across[0].from + across[0].to) / 2, (rows[0].from + rows[0].to) / 2};
    }
    return std::nullopt;
  };
  shot = a_.screen().when([&](const Shot& s) { return disconnect(s).has_value(); });
  const auto button = disconnect(shot);
  if (!button) shot.keep("end-to-end-disconnect");
  ASSERT_TRUE(button) << "no Disconnect on A\n" << a_.log();
  a_.click(button->first, button->second);
  a_.rest_pointer();
  EXPECT_TRUE(eventually([&] {
    return b_.log().find("session window 1: Connected -> Closed(") != std::string::npos;
  })) << b_.log();
  shot = a_.screen().when([&](const Shot& s) { return la.cards(s, look.accent_soft).empty(); });
  EXPECT_TRUE(la.cards(shot, look.accent_soft).empty()) << "A still lists B";

  ASSERT_TRUE(b_.x().request_close(session->id));
  EXPECT_EQ(b_.close(), 0) << b_.log();
  EXPECT_EQ(a_.close(), 0) << a_.log();

  // Asked to share and to connect at once, B only shares.
  ASSERT_TRUE(b_.start(relay_->url(), {"--share", "--connect", id})) << b_.log();
  shot = b_.screen().when([&](const Shot& s) { return share_card(b_.layout(), s).has_value(); });
  EXPECT_TRUE(share_card(b_.layout(), shot)) << b_.log();
  EXPECT_FALSE(b_.x().wait_for_window("zorvik-session", 2s));
  EXPECT_EQ(b_.log_of_this_run().find("opening session window"), std::string::npos)
      << b_.log_of_this_run();
  EXPECT_EQ(b_.close(), 0);
}

TEST_F(SupportEndToEnd, WrongPasswordUnknownAndMalformedIdsAndAStoppedRelay) {
  std::string id, password;
  share_on_a(id, password);
  ASSERT_EQ(id.size(), 12U) << id;
  ASSERT_TRUE(b_.start(relay_->url())) << b_.log();
  const Look look;

  // A malformed ID: the toast, and no window.
  type_id_on_b("12 34", true);
  const SupportLayout& lb = b_.layout();
  const Box toast{lb.wx + lb.ww / 2 - 300, lb.bottom() - 84, lb.wx + lb.ww / 2 + 300,
                  lb.bottom() - 24};
  Shot shot =
      b_.screen().when([&](const Shot& s) { return s.count(toast, look.forest, 0) > 2000; });
  EXPECT_GT(shot.count(toast, look.forest, 0), 2000);
  EXPECT_EQ(b_.log().find("opening session window"), std::string::npos) << b_.log();

  // An ID nobody has: the window's ended screen with the relay's reason.
  type_id_on_b("99z 99z 99z 99z", false);
  auto unknown = b_.x().wait_for_window("zorvik-session", 30s);
  ASSERT_TRUE(unknown) << b_.log();
  type_password_on_b(1, "abcdefghi");
  const std::string ended = "session window 1: Connecting -> Closed(\"";
  EXPECT_TRUE(eventually([&] { return b_.log().find(ended) != std::string::npos; })) << b_.log();
  const std::string log = b_.log();
  const auto closed = log.find(ended);
  ASSERT_NE(closed, std::string::npos);
  // The relay's own words for an ID it does not know.
  const std::string line = log.substr(closed, log.find('\n', closed) - closed);
  EXPECT_NE(line.find("no such computer"), std::string::npos) << line;
  EXPECT_EQ(log.find("Wrong password"), std::string::npos) << log;
  close_session_on_b(*unknown);

  // A wrong password: the prompt again, saying so.
  type_id_on_b(id, false);
  ASSERT_TRUE(eventually([&] {
    return b_.log().find("session window 2: Connecting -> NeedPassword") != std::string::npos;
  })) << b_.log();
  std::string wrong = password;
  wrong[0] = wrong[0] == 'a' ? 'b' : 'a';
  type_password_on_b(2, wrong);
  EXPECT_TRUE(eventually([&] {
    return b_.log().find("session window 2: Connecting -> Closed(\"Wrong password\")") !=
           std::string::npos;
  })) << b_.log();
  auto second = b_.x().wait_for_window("zorvik-session", 30s);
  ASSERT_TRUE(second);
  // The prompt again: its message and the field, in the middle of the window.
  const Box prompt{second->x + 300, second->y + 150, second->x + second->width - 300,
                   second->y + second->height - 150};
  shot = b_.screen().when([&](const Shot& s) { return s.share(prompt, look.text, 24) > 0.001; });
  EXPECT_GT(shot.share(prompt, look.text, 24), 0.001) << "no prompt in the session window";
  close_session_on_b(*second);

  // The relay stops: B cannot reach it, A cannot register again, and both say why.
  const std::uint16_t port = relay_->port();
  const std::string unreachable = "cannot reach " + relay_->url();
  relay_->stop();
  type_id_on_b(id, false);
  auto third = b_.x().wait_for_window("zorvik-session", 30s);
  ASSERT_TRUE(third) << b_.log();
  type_password_on_b(3, password);
  EXPECT_TRUE(eventually([&] {
    return b_.log().find("session window 3: Connecting -> Closed(\"" + unreachable) !=
           std::string::npos;
  })) << b_.log();
  close_session_on_b(*third);
  a_.click_top_link();
  ASSERT_TRUE(a_.choose(1));
  const SupportLayout& la = a_.layout();
  shot = a_.screen().when([&](const Shot& s) {
    auto card = share_card(la, s);
    return card && s.count(card->box, look.danger, 30) > 50;
  });
  auto card = share_card(la, shot);
  ASSERT_TRUE(card && shot.count(card->box, look.danger, 30) > 50) << a_.log();
  EXPECT_NE(a_.log().find("cannot register with the relay: " + unreachable), std::string::npos)
      << a_.log();

  // Back on its port with its key, "Try again" reaches Ready.
  relay_ = std::make_unique<Relay>(port);
  ASSERT_EQ(relay_->port(), port);
  const auto danger_rows = shot.ink_rows(card->box, look.danger, 30);
  ASSERT_FALSE(danger_rows.empty());
  const auto label = shot.ink_rows(
      Box{card->box.x0, danger_rows.back().to, card->box.x0 + 200, card->box.y1}, look.text, 24);
  ASSERT_FALSE(label.empty());
  a_.click(card->box.x0 + 30, (label[0].from + label[0].to) / 2);
  a_.rest_pointer();
  shot = a_.screen().when([&](const Shot& s) { return shows_id(la, s); }, 40s);
  EXPECT_TRUE(shows_id(la, shot)) << a_.log();

  EXPECT_EQ(b_.close(), 0);
  EXPECT_EQ(a_.close(), 0);
}

}  // namespace
}  // namespace zorvik::gui::support
