// The clipboard and typing of a session over loopback with real parts: the X11 clipboard of an
// Xvfb screen, with xclip as the other program on it, and XTest typing into a window there.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "loopback_controller.hpp"
#include "session_harness.hpp"
#include "zk/media/png_decode.hpp"
#include "zk/media/png_encode.hpp"
#include "zk/proto/key_codes.hpp"
#include "zk/proto/macro_keys.hpp"
#include "zk/testsupport/x_client.hpp"
#include "zk/testsupport/xclip.hpp"
#include "zk/testsupport/xvfb.hpp"

namespace zorvik::host::session::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace tc = zk::proto::to_controller;
namespace th = zk::proto::to_host;
using zk::proto::ClipboardContent;

struct X11Streams : ::testing::Test {
  void SetUp() override {
    if (!zk::testsupport::Xclip::runs()) GTEST_SKIP() << "xclip cannot start here";
    auto server = zk::testsupport::Xvfb::start();
    if (!server) GTEST_SKIP() << "Xvfb cannot start: " << server.error().chained_text();
    xvfb.emplace(std::move(*server));
    xclip.emplace(xvfb->display(), downloads.path());
  }

  SessionSeams seams() {
    SessionSeams s = system_session_seams(xvfb->display());
    s.console_user_signed_in = [] { return true; };
    s.downloads_folder = [folder = downloads.path()] { return folder; };
    return s;
  }

  std::string xclip_out(const std::string& target) {
    auto out = xclip->read(target);
    EXPECT_TRUE(out) << "xclip -o -t " << target;
    return out.value_or("");
  }
  // xclip takes the clipboard and holds it until the test ends.
  void xclip_in(const std::string& target, std::string_view bytes) {
    ASSERT_TRUE(xclip->take(
        target, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())));
  }

  std::optional<zk::testsupport::Xvfb> xvfb;
  zk::testsupport::TempDir downloads;
  std::optional<zk::testsupport::Xclip> xclip;
};

bool in_control(Controller& c) {
  return c.wait([&] {
    for (const auto& m : c.messages_)
      if (const auto* a = std::get_if<tc::Access>(&m);
          a && a->level != zk::proto::AccessLevel::View)
        return true;
    return c.ended_.has_value();
  });
}

std::optional<tc::ClipboardResult> result_for(Controller& c, std::uint32_t id) {
  std::optional<tc::ClipboardResult> found;
  c.wait([&] {
    for (const auto& m : c.messages_)
      if (const auto* r = std::get_if<tc::ClipboardResult>(&m); r && r->id == id) found = *r;
    return found.has_value() || c.ended_.has_value();
  });
  return found;
}

// The clipboard the host sent unasked (transfer id 0), the `n`-th one (from 1).
std::optional<ClipboardContent> update(Controller& c, int n) {
  std::optional<ClipboardContent> found;
  c.wait([&] {
    zk::proto::ClipboardAssembly assembly;
    int complete = 0;
    for (const auto& m : c.messages_) {
      const auto* piece = std::get_if<tc::ClipboardChunk>(&m);
      if (piece == nullptr || piece->id != 0) continue;
      auto outcome = assembly.add_chunk(piece->id, piece->index, piece->count, piece->data);
      if (auto* done = std::get_if<zk::proto::ClipboardAssembly::Complete>(&outcome)) {
        if (++complete == n) found = done->content;
      }
    }
    return found.has_value() || c.ended_.has_value();
  });
  return found;
}

void send_clipboard(LoopbackSession& s, const ClipboardContent& content, std::uint32_t id) {
  const auto encoded = zk::proto::encode_clipboard_content(content);
  auto pieces = zk::proto::clipboard_pieces(encoded);
  for (auto& p : *pieces)
    s.send(th::ClipboardChunk{id, p.index, p.count, std::nullopt, std::move(p.data)});
}

TEST_F(X11Streams, TheClipboardGoesBothWaysWithAnotherProgramOnTheScreen) {
  LoopbackSession session(seams());
  ASSERT_TRUE(session.controller);
  Controller& c = *session.controller;
  ASSERT_TRUE(in_control(c));
  ASSERT_TRUE(session.host->set_clipboard_shared(session.host->status().sessions.front().id, true));
  session.send(th::ClipboardSetup{"linux", true});

  // Text with its formatted form: the other program reads both byte for byte.
  const std::string text = "h\xc3\xa9llo \xe2\x9c\x93\nline two";
  const std::string html = "<b>h\xc3\xa9llo</b> <i>\xe2\x9c\x93</i>";
  send_clipboard(session, ClipboardContent{text, html, std::nullopt}, 1);
  auto r = result_for(c, 1);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, (tc::ClipboardResult{1, true, false, std::nullopt}));
  EXPECT_EQ(xclip_out("UTF8_STRING"), text);
  EXPECT_EQ(xclip_out("text/html"), html);

  // A picture: the same pixels come out.
  zk::media::RgbaPicture picture{std::vector<std::uint8_t>(37 * 23 * 4), 37, 23};
  for (std::size_t i = 0; i < picture.pixels.size(); ++i)
    picture.pixels[i] = static_cast<std::uint8_t>(i * 13 + (i % 4 == 3 ? 255 : 0));
  auto png = zk::media::encode_png(picture.width, picture.height, picture.pixels);
  ASSERT_TRUE(png);
  send_clipboard(session, ClipboardContent{std::nullopt, std::nullopt, *png}, 2);
  r = result_for(c, 2);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->written);
  const std::string out = xclip_out("image/png");
  auto decoded = zk::media::decode_clipboard_png(
      std::span(reinterpret_cast<const std::uint8_t*>(out.data()), out.size()));
  ASSERT_TRUE(decoded) << decoded.error().chained_text();
  EXPECT_EQ(decoded->width, picture.width);
  EXPECT_EQ(decoded->height, picture.height);
  EXPECT_EQ(decoded->pixels, picture.pixels);

  // The other program copies: the controller, in step, gets it unasked.
  xclip_in("UTF8_STRING", "copied over there");
  auto first = update(c, 1);
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, (ClipboardContent{"copied over there", std::nullopt, std::nullopt}));

  // A controller on another platform gets no picture.
  session.send(th::ClipboardSetup{"windows", true});
  xclip_in("image/png", std::string_view(reinterpret_cast<const char*>(png->data()), png->size()));
  auto second = update(c, 2);
  ASSERT_TRUE(second);
  EXPECT_FALSE(second->png);
  EXPECT_FALSE(second->html);
}

// The scaled clock of the typing: a key's 5 ms take a fiftieth of that.
class FastClock final : public ThreadClock {
 public:
  Instant now() const override {
    const auto real = std::chrono::steady_clock::now() - start_;
    return start_ + real * kScale;
  }
  void block_until(Instant deadline) override {
    const auto left = deadline - now();
    if (left > Duration::zero()) std::this_thread::sleep_for(left / kScale);
  }

 private:
  static constexpr int kScale = 50;
  Instant start_ = std::chrono::steady_clock::now();
};

// What the key window got, as text on the US layout.
std::string typed_text(const std::vector<std::pair<std::uint8_t, bool>>& keys) {
  std::map<std::pair<std::uint8_t, bool>, char> chars;
  for (int c = 9; c < 0x7F; ++c) {
    if (auto k = zk::proto::macro_char_key(char32_t(c)))
      chars[{static_cast<std::uint8_t>(zk::proto::key_codes(k->key).evdev + 8), k->shift}] =
          static_cast<char>(c);
  }
  const auto shift =
      static_cast<std::uint8_t>(zk::proto::key_codes(zk::proto::Key::Shift).evdev + 8);
  bool shifted = false;
  std::string out;
  for (const auto& [code, down] : keys) {
    if (code == shift) {
      shifted = down;
      continue;
    }
    if (!down) continue;
    auto found = chars.find({code, shifted});
    out += found == chars.end() ? '?' : found->second;
  }
  return out;
}

TEST_F(X11Streams, APasteWithoutAClipboardIsTypedIntoTheWindowUntilControlIsTakenBack) {
  auto painter = zk::testsupport::XClient::connect(xvfb->display());
  ASSERT_TRUE(painter) << painter.error().chained_text();
  ASSERT_TRUE(painter->open_key_window(100, 100, 0xFFFFFF));
  SessionSeams s = seams();
  s.clipboard.open = [] { return zk::media::SystemClipboard(nullptr); };
  s.typing_clock = std::make_shared<FastClock>();
  LoopbackSession session(std::move(s));
  ASSERT_TRUE(session.controller);
  Controller& c = *session.controller;
  ASSERT_TRUE(in_control(c));

  std::string text;
  const std::string_view alphabet =
      "The quick brown fox, 1234567890; JUMPS over [it] {and} ~/$%!\n";
  while (text.size() < 20'000)
    text += alphabet[text.size() % alphabet.size()];
  const auto encoded = zk::proto::encode_clipboard_content({text, std::nullopt, std::nullopt});
  auto pieces = *zk::proto::clipboard_pieces(encoded);
  for (auto& p : pieces) {
    session.send(
        th::ClipboardChunk{1, p.index, p.count,
                           p.index + 1 == p.count ? std::optional(zk::proto::Key::V) : std::nullopt,
                           std::move(p.data)});
  }
  auto r = result_for(c, 1);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, (tc::ClipboardResult{1, false, true, std::nullopt}));
  std::size_t presses = 0;
  for (char ch : text)
    presses += 1 + (zk::proto::macro_char_key(char32_t(ch))->shift ? 1 : 0);
  auto keys = painter->key_events(2 * presses, 120s);
  EXPECT_EQ(typed_text(keys), text);

  // Again, and control is taken back part of the way through: typing stops there.
  auto again = zk::proto::clipboard_pieces(encoded);
  for (auto& p : *again) {
    session.send(
        th::ClipboardChunk{2, p.index, p.count,
                           p.index + 1 == p.count ? std::optional(zk::proto::Key::V) : std::nullopt,
                           std::move(p.data)});
  }
  ASSERT_TRUE(result_for(c, 2));
  auto started = painter->key_events(2 * presses + 200, 60s);
  ASSERT_GE(started.size(), 2 * presses + 200);
  session.host->take_back_control(session.host->status().sessions.front().id);
  const auto all = painter->key_events(4 * presses, 3s);
  const std::string second = typed_text(all).substr(text.size());
  EXPECT_GT(second.size(), 50u);
  EXPECT_LT(second.size(), text.size() / 2);
  EXPECT_EQ(second, text.substr(0, second.size()));
}

}  // namespace
}  // namespace zorvik::host::session::testing
