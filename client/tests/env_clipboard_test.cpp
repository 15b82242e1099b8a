// This computer's clipboard in a controller session: the adapter over the system clipboard, and
// a whole exchange between two X displays, the host's side a child process on the second.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <optional>

#include "session_fixture.hpp"
#include "zk/client/client_env.hpp"
#include "zk/client/session_clipboard.hpp"
#include "zk/media/memory_clipboard.hpp"
#include "zk/media/png_decode.hpp"
#include "zk/media/png_encode.hpp"
#include "zk/media/x11_clipboard.hpp"
#include "zk/testsupport/async_runner.hpp"
#include "zk/testsupport/child_process.hpp"
#include "zk/testsupport/log_capture.hpp"
#include "zk/testsupport/temp_dir.hpp"
#include "zk/testsupport/xvfb.hpp"

namespace zk::client {
namespace {

using namespace std::chrono_literals;
namespace media = zk::media;
using zk::proto::ClipboardContent;
using zk::testsupport::ChildProcess;
using zk::testsupport::LogCapture;
using Bytes = std::vector<std::uint8_t>;

SessionClipboard memory_clipboard(std::shared_ptr<media::MemoryClipboard> board) {
  return SessionClipboard(
      media::SystemClipboard(std::make_unique<media::MemoryClipboardLayer>(std::move(board))));
}

TEST(SessionClipboard, ChangesCountFromTheFirstLookAndOwnWritesAreNone) {
  auto board = std::make_shared<media::MemoryClipboard>();
  board->text = "there before";
  SessionClipboard clipboard = memory_clipboard(board);
  EXPECT_EQ(clipboard.platform(), "linux");
  EXPECT_TRUE(clipboard.changed()) << "nothing was seen yet";
  EXPECT_FALSE(clipboard.changed());
  board->copy_from_elsewhere("copied");
  EXPECT_TRUE(clipboard.changed());
  EXPECT_FALSE(clipboard.changed()) << "once";
  EXPECT_TRUE(clipboard.write({"theirs", std::nullopt, std::nullopt}));
  EXPECT_FALSE(clipboard.changed()) << "our own write";
  board->copy_from_elsewhere("again");
  EXPECT_EQ(clipboard.read(), (ClipboardContent{"again", std::nullopt, std::nullopt}));
  EXPECT_FALSE(clipboard.changed()) << "seen by the read";
  EXPECT_EQ(clipboard.take_new_text(), "again");
  EXPECT_EQ(clipboard.take_new_text(), std::nullopt);
  clipboard.set_text("set");
  EXPECT_EQ(board->text, "set");

  // A read first counts as the first look.
  SessionClipboard other = memory_clipboard(board);
  (void)other.read();
  EXPECT_FALSE(other.changed());
}

TEST(SessionClipboard, FailuresAreLoggedAndAnswered) {
  LogCapture log;
  auto board = std::make_shared<media::MemoryClipboard>();
  board->put_failure = "the clipboard is locked";
  board->clear_failure = "the clipboard is locked";
  SessionClipboard clipboard = memory_clipboard(board);
  EXPECT_FALSE(clipboard.write({"theirs", std::nullopt, std::nullopt}));
  EXPECT_FALSE(clipboard.clear());
  EXPECT_EQ(log.matching(" WARN zorvik::client: cannot put the remote clipboard on this one: "
                         "text: the clipboard is locked")
                .size(),
            1u);
  EXPECT_EQ(
      log.matching(" WARN zorvik::client: cannot empty the clipboard: the clipboard is locked")
          .size(),
      1u);

  // A computer without a clipboard: empty, and every write fails.
  SessionClipboard none{media::SystemClipboard(nullptr)};
  EXPECT_EQ(none.read(), std::nullopt);
  EXPECT_FALSE(none.write({"x", std::nullopt, std::nullopt}));
  EXPECT_FALSE(none.clear());
  EXPECT_EQ(log.matching("cannot empty the clipboard: there is no clipboard here").size(), 1u);
}

TEST(SessionClipboard, TheEnvironmentAlwaysGivesOne) {
  auto board = std::make_shared<media::MemoryClipboard>();
  board->text = "from the layer";
  ClientEnvOptions options;
  options.clipboard_layer = [board] {
    return std::make_unique<media::MemoryClipboardLayer>(board);
  };
  auto clipboard = ClientEnv(options).new_clipboard();
  ASSERT_TRUE(clipboard);
  EXPECT_EQ(clipboard->read(), (ClipboardContent{"from the layer", std::nullopt, std::nullopt}));
  ClientEnvOptions without;
  without.clipboard_layer = [] { return std::unique_ptr<media::ClipboardLayer>(); };
  auto none = ClientEnv(without).new_clipboard();
  ASSERT_TRUE(none);
  EXPECT_EQ(none->read(), std::nullopt);
}

media::RgbaPicture noise_picture(std::uint32_t width, std::uint32_t height, std::uint32_t seed) {
  media::RgbaPicture p{std::vector<std::uint8_t>(std::size_t{width} * height * 4), width, height};
  std::uint64_t state = seed;
  for (auto& byte : p.pixels) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    byte = static_cast<std::uint8_t>(state >> 56);
  }
  return p;
}

class TwoDisplays : public ::testing::Test {
 protected:
  void SetUp() override {
    ChildProcess probe({"xclip", "-version"});
    if (!probe.started()) GTEST_SKIP() << "xclip cannot start here";
    probe.wait();
    for (auto* display : {&here, &there}) {
      auto server = zk::testsupport::Xvfb::start();
      if (!server) GTEST_SKIP() << "Xvfb cannot start here: " << server.error().chained_text();
      display->emplace(std::move(*server));
    }
  }

  std::vector<std::string> xclip(const zk::testsupport::Xvfb& x, std::vector<std::string> args) {
    std::vector<std::string> all = {"env", "DISPLAY=" + x.display(), "xclip", "-selection",
                                    "clipboard"};
    all.insert(all.end(), args.begin(), args.end());
    return all;
  }
  std::string xclip_out(const zk::testsupport::Xvfb& x, const std::string& target) {
    auto out = try_xclip_out(x, target);
    EXPECT_TRUE(out) << "xclip -o -t " << target;
    return out.value_or("");
  }
  // While a new holder is still taking the clipboard, the old one may not offer `target` at all.
  std::optional<std::string> try_xclip_out(const zk::testsupport::Xvfb& x,
                                           const std::string& target) {
    ChildProcess child(xclip(x, {"-o", "-t", target}));
    EXPECT_TRUE(child.started());
    std::string out = child.read_all();
    if (child.wait() != 0) return std::nullopt;
    return out;
  }
  // xclip takes the display's clipboard with `bytes` and keeps it until another program does.
  void xclip_in(const zk::testsupport::Xvfb& x, const std::string& target, const Bytes& bytes) {
    const auto file = folder.path() / ("in-" + std::to_string(holders.size()));
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    holders.push_back(
        std::make_unique<ChildProcess>(xclip(x, {"-i", "-quiet", "-t", target, file.string()})));
    ASSERT_TRUE(holders.back()->started());
  }

  std::optional<zk::testsupport::Xvfb> here;
  std::optional<zk::testsupport::Xvfb> there;
  zk::testsupport::TempDir folder;
  std::vector<std::unique_ptr<ChildProcess>> holders;  // killed by pid when the test ends
};

Bytes bytes_of(std::string_view s) {
  return Bytes(s.begin(), s.end());
}

TEST_F(TwoDisplays, ClipboardsGoBothWaysByteForByte) {
  // The host's side: a process of its own on the second display.
  ChildProcess host({"env", "DISPLAY=" + there->display(), ZK_CLIPBOARD_HOST_CHILD});
  ASSERT_TRUE(host.started());
  const std::string listening = host.line();
  ASSERT_TRUE(listening.starts_with("port ")) << listening;

  zk::testsupport::AsyncRunner runner;
  set_clipboard_mode(ClipboardMode::BothWays);
  ClientEnvOptions options;
  options.clipboard_layer = [display =
                                 here->display()]() -> std::unique_ptr<media::ClipboardLayer> {
    auto layer = media::open_x11_clipboard(display.c_str());
    return layer ? std::move(*layer) : nullptr;
  };
  zk::client::testing::WindowProbe window;
  auto session = zk::client::start_client_session(
      runner.executor(),
      zk::client::routes::Direct{"127.0.0.1:" + listening.substr(5),
                                 zk::client::testing::kPassword},
      zk::client::testing::test_identity(), std::make_shared<ClientEnv>(options), window.wake());
  auto& shared = *session.shared;
  // However the test ends, the session ends before the runner under it goes.
  struct EndSession {
    zk::client::ClientSession& session;
    zk::client::testing::WindowProbe& window;
    ~EndSession() {
      if (std::ranges::any_of(window.seen(), [](const zk::client::ViewerEvent& e) {
            return std::holds_alternative<zk::client::events::Ended>(e);
          }))
        return;
      session.stop->notify();
      (void)window.wait_for<zk::client::events::Ended>(*session.shared);
    }
  } end_session{session, window};
  ASSERT_TRUE(window.wait_for<zk::client::events::Connected>(shared));
  ASSERT_TRUE(
      zk::client::testing::eventually([&] { return shared.clipboard_state.lock()->host_shares; }));

  // From here to there: each change goes once, kept in step without a word.
  const std::string text = "héllo wörld ✓\nsecond line";
  const std::string html = "<html><body><b>bold</b> and <i>ä</i></body></html>";
  const media::RgbaPicture picture = noise_picture(33, 17, 1);
  const Bytes png = *media::encode_png(picture.width, picture.height, picture.pixels);
  xclip_in(*here, "UTF8_STRING", bytes_of(text));
  EXPECT_EQ(host.line(), "received text");
  EXPECT_EQ(xclip_out(*there, "UTF8_STRING"), text);
  xclip_in(*here, "text/html", bytes_of(html));
  EXPECT_EQ(host.line(), "received formatted text");
  EXPECT_EQ(xclip_out(*there, "text/html"), html);
  xclip_in(*here, "image/png", png);
  EXPECT_EQ(host.line(), "received a picture");
  auto arrived = media::decode_clipboard_png(bytes_of(xclip_out(*there, "image/png")));
  ASSERT_TRUE(arrived) << arrived.error().chained_text();
  EXPECT_EQ(arrived->width, picture.width);
  EXPECT_EQ(arrived->pixels, picture.pixels);

  // From there to here, on request.
  const std::string their_text = "from the host ✓";
  const std::string their_html = "<p>Grüße</p>";
  const media::RgbaPicture their_picture = noise_picture(20, 30, 2);
  struct Case {
    std::string target;
    Bytes bytes;
    std::string kind;
  };
  const Case cases[] = {
      {"UTF8_STRING", bytes_of(their_text), "text"},
      {"text/html", bytes_of(their_html), "formatted text"},
      {"image/png",
       *media::encode_png(their_picture.width, their_picture.height, their_picture.pixels),
       "a picture"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    xclip_in(*there, c.target, c.bytes);
    // Until the holder has the clipboard, the earlier holder still answers, and xclip answers
    // every target with its own bytes: only these bytes show that the new holder has it.
    ASSERT_TRUE(zk::client::testing::eventually([&] {
      return try_xclip_out(*there, c.target) == std::string(c.bytes.begin(), c.bytes.end());
    }));
    session.clipboard_commands.push(zk::client::clipboard_requests::Action{1});
    auto notice = window.wait_for<zk::client::events::Notice>(shared);
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->text, "Their clipboard (" + c.kind + ") is on yours now.");
    const std::string got = xclip_out(*here, c.target);
    if (c.target == "image/png") {
      auto decoded = media::decode_clipboard_png(bytes_of(got));
      ASSERT_TRUE(decoded) << decoded.error().chained_text();
      EXPECT_EQ(decoded->pixels, their_picture.pixels);
    } else {
      EXPECT_EQ(bytes_of(got), c.bytes);
    }
  }

  // Nothing went back: what arrived here is no change of this clipboard's own.
  std::this_thread::sleep_for(1s);
  session.stop->notify();
  ASSERT_TRUE(window.wait_for<zk::client::events::Ended>(shared));
  EXPECT_EQ(host.read_all(), "");
  EXPECT_EQ(host.wait(), 0);
  for (const auto& e : window.seen()) {
    if (auto* n = std::get_if<zk::client::events::Notice>(&e)) {
      EXPECT_TRUE(n->text.starts_with("Their clipboard (")) << n->text;
    }
  }
}

}  // namespace
}  // namespace zk::client
