#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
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

xcb_atom_t intern(xcb_connection_t* c, std::string_view name) {
  auto* reply = xcb_intern_atom_reply(
      c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(name.size()), name.data()), nullptr);
  const xcb_atom_t atom = reply != nullptr ? reply->atom : XCB_NONE;
  std::free(reply);
  return atom;
}

// A program that takes the clipboard and hands its UTF8_STRING over in INCR pieces, `gap` apart:
// `pieces` of them, then the empty one that ends the transfer. It stops once it loses the
// clipboard, and says so.
class TricklingHolder {
 public:
  TricklingHolder(const std::string& display, int pieces, std::chrono::milliseconds gap)
      : c_(xcb_connect(display.c_str(), nullptr)), pieces_(pieces), gap_(gap) {
    if (xcb_connection_has_error(c_) != 0) return;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    window_ = xcb_generate_id(c_);
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    clipboard_ = intern(c_, "CLIPBOARD");
    targets_ = intern(c_, "TARGETS");
    utf8_ = intern(c_, "UTF8_STRING");
    incr_ = intern(c_, "INCR");
    xcb_set_selection_owner(c_, window_, clipboard_, XCB_CURRENT_TIME);
    std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    thread_ = std::thread([this] { run(); });
  }
  ~TricklingHolder() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    xcb_disconnect(c_);
  }
  bool started() const { return thread_.joinable(); }
  int pieces_sent() const { return sent_; }
  bool lost() const { return lost_; }

 private:
  void run() {
    while (!stop_) {
      pollfd fd{xcb_get_file_descriptor(c_), POLLIN, 0};
      ::poll(&fd, 1, 20);
      while (xcb_generic_event_t* event = xcb_poll_for_event(c_)) {
        handle(*event);
        std::free(event);
      }
      if (next_piece_ && std::chrono::steady_clock::now() >= *next_piece_) send_piece();
      xcb_flush(c_);
    }
  }

  void handle(const xcb_generic_event_t& event) {
    const std::uint8_t type = event.response_type & 0x7f;
    if (type == XCB_SELECTION_CLEAR) {
      lost_ = true;
      requestor_ = XCB_NONE;
      next_piece_.reset();
    } else if (type == XCB_SELECTION_REQUEST && !lost_) {
      const auto& e = reinterpret_cast<const xcb_selection_request_event_t&>(event);
      // A new request abandons the transfer before it.
      requestor_ = XCB_NONE;
      next_piece_.reset();
      bool answered = true;
      if (e.target == targets_) {
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, e.requestor, e.property, XCB_ATOM_ATOM, 32,
                            1, &utf8_);
      } else if (e.target == utf8_) {
        const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(c_, e.requestor, XCB_CW_EVENT_MASK, &mask);
        const std::uint32_t size = static_cast<std::uint32_t>(pieces_) * 6;
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, e.requestor, e.property, incr_, 32, 1,
                            &size);
        requestor_ = e.requestor;
        property_ = e.property;
      } else {
        answered = false;
      }
      xcb_selection_notify_event_t notify{};
      notify.response_type = XCB_SELECTION_NOTIFY;
      notify.time = e.time;
      notify.requestor = e.requestor;
      notify.selection = e.selection;
      notify.target = e.target;
      notify.property = answered ? e.property : XCB_NONE;
      xcb_send_event(c_, 0, e.requestor, XCB_EVENT_MASK_NO_EVENT,
                     reinterpret_cast<const char*>(&notify));
    } else if (type == XCB_PROPERTY_NOTIFY) {
      const auto& e = reinterpret_cast<const xcb_property_notify_event_t&>(event);
      // The reader took the last piece (or the INCR notice): the next one after the gap.
      if (e.state == XCB_PROPERTY_DELETE && e.window == requestor_ && e.atom == property_)
        next_piece_ = std::chrono::steady_clock::now() + gap_;
    }
  }

  void send_piece() {
    next_piece_.reset();
    const std::string piece = sent_ < pieces_ ? "piece " : "";
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, requestor_, property_, utf8_, 8,
                        static_cast<std::uint32_t>(piece.size()), piece.data());
    if (!piece.empty()) ++sent_;
  }

  xcb_connection_t* c_;
  const int pieces_;
  const std::chrono::milliseconds gap_;
  xcb_window_t window_ = XCB_NONE;
  xcb_atom_t clipboard_ = XCB_NONE, targets_ = XCB_NONE, utf8_ = XCB_NONE, incr_ = XCB_NONE;
  xcb_window_t requestor_ = XCB_NONE;
  xcb_atom_t property_ = XCB_NONE;
  std::optional<std::chrono::steady_clock::time_point> next_piece_;
  std::atomic<int> sent_{0};
  std::atomic<bool> lost_{false};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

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

// A read has one limit in all, however many pieces trickle in; the change count meanwhile answers
// at once, and once the read fails the next one goes on.
TEST_F(X11ClipboardTest, ATrickledReadEndsAtItsWholeLimit) {
  // Pieces come well within the silence allowed between them.
  auto layer = open_x11_clipboard(xvfb->display().c_str(),
                                  {.read_limit = 3000ms, .whole_read_limit = 5000ms});
  ASSERT_TRUE(layer) << layer.error().chained_text();
  SystemClipboard watcher = open();
  TricklingHolder holder(xvfb->display(), 12, 1000ms);
  ASSERT_TRUE(holder.started());
  ASSERT_TRUE(wait_for_change(watcher));

  const auto start = std::chrono::steady_clock::now();
  auto read = std::async(std::launch::async, [&] { return (*layer)->get_text(); });
  const auto give_up = start + 30s;
  while (holder.pieces_sent() == 0 && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(10ms);
  ASSERT_GT(holder.pieces_sent(), 0) << "the transfer did not start";
  const auto asked = std::chrono::steady_clock::now();
  (void)(*layer)->sequence_number();
  const auto counted = std::chrono::steady_clock::now() - asked;
  EXPECT_EQ(read.wait_for(0s), std::future_status::timeout) << "the read ended too early";
  EXPECT_LT(counted, 2s) << "the change count waited behind the read";

  const auto result = read.get();
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(result) << "read " << *result;
  EXPECT_EQ(result.error().chained_text(),
            "the program holding the clipboard did not hand it over within 5000 ms");
  EXPECT_GE(took, 5000ms);
  EXPECT_LT(took, 9000ms);
  EXPECT_LT(holder.pieces_sent(), 12);

  // Another program takes the clipboard; once the trickler knows, it is read as usual.
  ASSERT_TRUE(xclip->take("UTF8_STRING", to_bytes("the next holder")));
  while (!holder.lost() && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(holder.lost());
  auto next = (*layer)->get_text();
  ASSERT_TRUE(next) << next.error().chained_text();
  EXPECT_EQ(*next, "the next holder");
}

}  // namespace
}  // namespace zk::media
