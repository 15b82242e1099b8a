#include <gtest/gtest.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "zk/media/png_decode.hpp"
#include "zk/media/png_encode.hpp"
#include "zk/media/system_clipboard.hpp"
#include "zk/media/x11_clipboard.hpp"
#include "zk/testsupport/xclip.hpp"
#include "zk/testsupport/xvfb.hpp"

namespace zk::media {
namespace {

using namespace std::chrono_literals;
using proto::ClipboardContent;
using testsupport::Xvfb;
using Bytes = std::vector<std::uint8_t>;

Bytes to_bytes(std::string_view s) {
  return Bytes(s.begin(), s.end());
}

RgbaPicture noise_picture(std::uint32_t width, std::uint32_t height, std::uint32_t seed) {
  RgbaPicture p{std::vector<std::uint8_t>(std::size_t{width} * height * 4), width, height};
  std::uint64_t state = seed;
  for (auto& byte : p.pixels) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    byte = static_cast<std::uint8_t>(state >> 56);
  }
  return p;
}

class X11ClipboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testsupport::Xclip::runs()) GTEST_SKIP() << "xclip cannot start here";
    auto server = Xvfb::start();
    if (!server) GTEST_SKIP() << "Xvfb cannot start here: " << server.error().chained_text();
    xvfb.emplace(std::move(*server));
    folder = std::filesystem::temp_directory_path() /
             ("zk-clipboard-" + std::to_string(getpid()) + "-" + xvfb->display().substr(1));
    std::filesystem::create_directories(folder);
    xclip.emplace(xvfb->display(), folder);
  }
  void TearDown() override {
    xclip.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }

  SystemClipboard open(X11ClipboardOptions options = {}) {
    auto layer = open_x11_clipboard(xvfb->display().c_str(), options);
    EXPECT_TRUE(layer) << layer.error().chained_text();
    return SystemClipboard(layer ? std::move(*layer) : nullptr);
  }

  // What xclip reads from the clipboard as `target`.
  std::string xclip_out(const std::string& target) {
    auto out = xclip->read(target);
    EXPECT_TRUE(out) << "xclip -o -t " << target;
    return out.value_or("");
  }

  // xclip takes the clipboard with `bytes` as `target` and holds it until the test ends or
  // another program takes it; returns once `watcher` has seen the change.
  void xclip_in(const std::string& target, const Bytes& bytes, SystemClipboard& watcher) {
    ASSERT_TRUE(xclip->take(target, bytes));
    ASSERT_TRUE(wait_for_change(watcher)) << "xclip did not take the clipboard";
  }

  // Polls the change check until it says "changed", for at most 10 s.
  static bool wait_for_change(SystemClipboard& clipboard) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
      if (clipboard_changed_since(clipboard)) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

  std::optional<Xvfb> xvfb;
  std::filesystem::path folder;
  std::optional<testsupport::Xclip> xclip;
};

TEST_F(X11ClipboardTest, TextGoesBothWays) {
  SystemClipboard clipboard = open();
  ASSERT_TRUE(clipboard.present());
  const std::string text = "héllo wörld ✓\nsecond line";
  ASSERT_TRUE(clipboard.write({text, std::nullopt, std::nullopt}));
  EXPECT_EQ(xclip_out("UTF8_STRING"), text);
  EXPECT_EQ(xclip_out("text/plain;charset=utf-8"), text);
  EXPECT_EQ(xclip_out("TEXT"), text);
  EXPECT_EQ(xclip_out("STRING"), "h\xe9llo w\xf6rld ?\nsecond line");
  const std::string targets = xclip_out("TARGETS");
  for (const char* t :
       {"TARGETS", "TIMESTAMP", "UTF8_STRING", "STRING", "TEXT", "text/plain;charset=utf-8"})
    EXPECT_NE(targets.find(t), std::string::npos) << t;
  EXPECT_EQ(targets.find("image/png"), std::string::npos);

  xclip_in("UTF8_STRING", to_bytes("from xclip ✓"), clipboard);
  EXPECT_EQ(clipboard.read(), (ClipboardContent{"from xclip ✓", std::nullopt, std::nullopt}));
  EXPECT_EQ(clipboard.text_if_changed(), "from xclip ✓");
  // A program offering only Latin-1 STRING.
  xclip_in("STRING", to_bytes("caf\xe9"), clipboard);
  EXPECT_EQ(clipboard.read(), (ClipboardContent{"café", std::nullopt, std::nullopt}));
}

TEST_F(X11ClipboardTest, FormattedTextGoesBothWays) {
  SystemClipboard clipboard = open();
  const std::string html = "<html><body><b>bold</b> and <i>ä</i></body></html>";
  ASSERT_TRUE(clipboard.write({"bold and ä", html, std::nullopt}));
  const std::string targets = xclip_out("TARGETS");
  EXPECT_NE(targets.find("text/html"), std::string::npos);
  EXPECT_NE(targets.find("UTF8_STRING"), std::string::npos);
  EXPECT_EQ(xclip_out("text/html"), html);
  EXPECT_EQ(xclip_out("UTF8_STRING"), "bold and ä");

  xclip_in("text/html", to_bytes(html), clipboard);
  auto read = clipboard.read();
  ASSERT_TRUE(read);
  EXPECT_EQ(read->html, html);
  EXPECT_EQ(read->text, std::nullopt) << "xclip offers only text/html";

  // Some programs serve UTF-16 with a byte-order mark.
  Bytes utf16 = {0xff, 0xfe};
  for (char16_t c : std::u16string(u"<p>Grüße 😀</p>")) {
    utf16.push_back(static_cast<std::uint8_t>(c & 0xff));
    utf16.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  xclip_in("text/html", utf16, clipboard);
  read = clipboard.read();
  ASSERT_TRUE(read);
  EXPECT_EQ(read->html, "<p>Grüße 😀</p>");
}

TEST_F(X11ClipboardTest, PicturesGoBothWays) {
  SystemClipboard clipboard = open();
  const RgbaPicture picture = noise_picture(33, 17, 1);
  const Bytes png = *encode_png(picture.width, picture.height, picture.pixels);
  ASSERT_TRUE(clipboard.write({std::nullopt, std::nullopt, png}));
  EXPECT_NE(xclip_out("TARGETS").find("image/png"), std::string::npos);
  const std::string served = xclip_out("image/png");
  auto decoded = decode_clipboard_png(to_bytes(served));
  ASSERT_TRUE(decoded) << decoded.error().chained_text();
  EXPECT_EQ(decoded->pixels, picture.pixels);

  const RgbaPicture other = noise_picture(20, 30, 2);
  xclip_in("image/png", *encode_png(other.width, other.height, other.pixels), clipboard);
  auto read = clipboard.read();
  ASSERT_TRUE(read && read->png);
  auto back = decode_clipboard_png(*read->png);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->width, 20u);
  EXPECT_EQ(back->pixels, other.pixels);
}

TEST_F(X11ClipboardTest, ALargePictureTravelsInPieces) {
  SystemClipboard clipboard = open();
  // 2560 x 2048 of noise: 20 MiB of pixels, a PNG as large, far above one X request.
  const RgbaPicture picture = noise_picture(2560, 2048, 3);
  const Bytes png = *encode_png(picture.width, picture.height, picture.pixels);
  ASSERT_GT(png.size(), 20u << 20);
  // Both sides encode the pixels with the same encoder, so the same pixels give the same bytes.
  ASSERT_TRUE(clipboard.write({std::nullopt, std::nullopt, png}));
  EXPECT_TRUE(to_bytes(xclip_out("image/png")) == png);

  xclip_in("image/png", png, clipboard);
  auto read = clipboard.read();
  ASSERT_TRUE(read && read->png);
  EXPECT_TRUE(*read->png == png);
}

TEST_F(X11ClipboardTest, OwnWritesAreNoChangesAndOtherProgramsAreSeenOnce) {
  SystemClipboard clipboard = open();
  EXPECT_FALSE(clipboard_changed_since(clipboard));
  ASSERT_TRUE(clipboard.write({"ours", std::nullopt, std::nullopt}));
  ASSERT_TRUE(clipboard.write({"ours again", "<p>ours</p>", std::nullopt}));
  clipboard.set_text("set");
  ASSERT_TRUE(clipboard.clear());
  // Give the server's notices of our own ownership time to arrive.
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(clipboard_changed_since(clipboard));
  EXPECT_EQ(xclip_out("TARGETS").find("UTF8_STRING"), std::string::npos) << "emptied";

  xclip_in("UTF8_STRING", to_bytes("theirs"), clipboard);  // waits for the change
  EXPECT_FALSE(clipboard_changed_since(clipboard)) << "once";
  EXPECT_EQ(clipboard.text_if_changed(), "theirs");
  // The holder going away empties the clipboard: a change too.
  xclip->let_go();
  EXPECT_TRUE(wait_for_change(clipboard));
}

TEST_F(X11ClipboardTest, ADroppedWritersContentStaysReadable) {
  {
    SystemClipboard writer = open();
    ASSERT_TRUE(writer.write({"still here", std::nullopt, std::nullopt}));
  }
  EXPECT_EQ(xclip_out("UTF8_STRING"), "still here");
  SystemClipboard reader = open();
  EXPECT_EQ(reader.read(), (ClipboardContent{"still here", std::nullopt, std::nullopt}));
}

TEST_F(X11ClipboardTest, AHolderThatNeverAnswersIsGivenUp) {
  SystemClipboard clipboard = open({.read_limit = 100ms});
  // Another program takes the clipboard and never reads its events.
  xcb_connection_t* c = xcb_connect(xvfb->display().c_str(), nullptr);
  ASSERT_EQ(xcb_connection_has_error(c), 0);
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const xcb_window_t window = xcb_generate_id(c);
  xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
  auto* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 9, "CLIPBOARD"), nullptr);
  xcb_set_selection_owner(c, window, atom->atom, XCB_CURRENT_TIME);
  std::free(atom);
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  ASSERT_TRUE(wait_for_change(clipboard));

  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(clipboard.read(), std::nullopt);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_EQ(clipboard.text_if_changed(), std::nullopt);
  xcb_disconnect(c);
}

}  // namespace
}  // namespace zk::media
