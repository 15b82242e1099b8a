// The clipboard between a controller and this computer through a whole session, and typing a
// paste where there is no clipboard.
#include <gtest/gtest.h>

#include "session_harness.hpp"
#include "zk/proto/clipboard.hpp"

namespace zorvik::host::session::testing {
namespace {

using namespace std::chrono_literals;
namespace tc = zk::proto::to_controller;
namespace th = zk::proto::to_host;
using zk::proto::ClipboardContent;
using zk::proto::Key;

// The pieces of `content` as the controller sends them; the last carries `paste`.
std::vector<th::ClipboardChunk> pieces_of(const ClipboardContent& content, std::uint32_t id,
                                          std::optional<Key> paste = std::nullopt) {
  const auto encoded = zk::proto::encode_clipboard_content(content);
  auto pieces = zk::proto::clipboard_pieces(encoded);
  std::vector<th::ClipboardChunk> out;
  for (auto& p : *pieces)
    out.push_back(th::ClipboardChunk{id, p.index, p.count, std::nullopt, std::move(p.data)});
  out.back().paste_key = paste;
  return out;
}

void send_clipboard(SessionHarness& h, const ClipboardContent& content, std::uint32_t id,
                    std::optional<Key> paste = std::nullopt) {
  for (auto& piece : pieces_of(content, id, paste))
    h.send(std::move(piece));
}

auto result_for(std::uint32_t id) {
  return [id](const HostToController& m) {
    const auto* r = std::get_if<tc::ClipboardResult>(&m);
    return r != nullptr && r->id == id;
  };
}

std::optional<tc::ClipboardResult> wait_result(SessionHarness& h, std::uint32_t id) {
  std::optional<HostToController> m;
  // A paste holds its key 30 ms on the session's clock.
  EXPECT_TRUE(h.advance_until([&] { return h.inbox.count(result_for(id)) > 0; }));
  m = h.inbox.take_until(result_for(id));
  if (!m) return std::nullopt;
  return std::get<tc::ClipboardResult>(*m);
}

TEST(SessionClipboard, AClipboardSentOutOfControlGetsOneRefusalOnItsLastPiece) {
  SessionHarness h;
  h.start();
  ClipboardContent big{std::string(5 * zk::proto::kClipboardChunk - 100, 'x'), std::nullopt,
                       std::nullopt};
  auto pieces = pieces_of(big, 3);
  ASSERT_EQ(pieces.size(), 5u);
  for (auto& p : pieces)
    h.send(std::move(p));
  h.settle();
  EXPECT_EQ(h.inbox.count(is<tc::ClipboardResult>), 1u);
  auto r = wait_result(h, 3);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, (tc::ClipboardResult{3, false, false,
                                     std::string(zk::proto::kClipboardNotInControlText)}));
  EXPECT_EQ(h.clipboard->with([](auto& b) { return b.text; }), std::nullopt);
}

TEST(SessionClipboard, InControlTheClipboardIsPutHereAndPastedWithItsKey) {
  SessionHarness h;
  h.start_in_control();
  const ClipboardContent content{"hello", "<b>hello</b>", std::nullopt};
  send_clipboard(h, content, 1);
  auto r = wait_result(h, 1);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, (tc::ClipboardResult{1, true, false, std::nullopt}));
  EXPECT_EQ(h.clipboard->with([](auto& b) { return b.html; }), "<b>hello</b>");

  const std::size_t from = h.input->size();
  send_clipboard(h, ClipboardContent{"second", std::nullopt, std::nullopt}, 2, Key::V);
  r = wait_result(h, 2);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, (tc::ClipboardResult{2, true, true, std::nullopt}));
  EXPECT_EQ(h.clipboard->with([](auto& b) { return b.text; }), "second");
  ASSERT_TRUE(h.input->wait_lines(from + 2));
  EXPECT_EQ(h.input->since(from), (std::vector<std::string>{"key V down", "key V up"}));

  // A piece missing: the transfer did not arrive.
  auto pieces =
      pieces_of(ClipboardContent{std::string(300'000, 'y'), std::nullopt, std::nullopt}, 3);
  h.send(std::move(pieces[1]));
  r = wait_result(h, 3);
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->written);
  EXPECT_EQ(r->error,
            zk::proto::host_clipboard_not_arrived_text(zk::proto::clipboard_missing_part_text()));

  // Emptied on request, while in control.
  h.send(th::ClearClipboard{});
  h.settle();
  EXPECT_TRUE(h.advance_until(
      [&] { return !h.clipboard->with([](auto& b) { return b.text.has_value(); }); }));
}

TEST(SessionClipboard, ThisComputersClipboardGoesBackInPiecesThatAssembleEqual) {
  SessionHarness h;
  h.start();
  const ClipboardContent here{std::string(600'000, 'z'), "<p>z</p>", std::nullopt};
  h.clipboard->with([&](auto& b) {
    b.copy_from_elsewhere(*here.text);
    b.html = here.html;
  });
  // Not shared yet.
  h.send(th::GetClipboard{1});
  auto r = wait_result(h, 1);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->error,
            "This computer does not share its clipboard with you: ask for it in the clipboard "
            "menu.");
  ASSERT_TRUE(h.host->set_clipboard_shared(h.session_id(), true));
  h.send(th::ClipboardSetup{"linux", false});
  h.send(th::GetClipboard{2});
  zk::proto::ClipboardAssembly assembly;
  std::optional<ClipboardContent> got;
  while (!got) {
    auto m = h.inbox.take_until(is<tc::ClipboardChunk>);
    ASSERT_TRUE(m);
    const auto& piece = std::get<tc::ClipboardChunk>(*m);
    EXPECT_EQ(piece.id, 2u);
    EXPECT_EQ(piece.count, 3u);
    auto outcome = assembly.add_chunk(piece.id, piece.index, piece.count, piece.data);
    if (auto* done = std::get_if<zk::proto::ClipboardAssembly::Complete>(&outcome))
      got = done->content;
  }
  EXPECT_EQ(*got, here);

  // "windows" gets the text alone.
  h.send(th::ClipboardSetup{"windows", false});
  h.send(th::GetClipboard{3});
  zk::proto::ClipboardAssembly again;
  got.reset();
  while (!got) {
    auto m = h.inbox.take_until(is<tc::ClipboardChunk>);
    ASSERT_TRUE(m);
    const auto& piece = std::get<tc::ClipboardChunk>(*m);
    auto outcome = again.add_chunk(piece.id, piece.index, piece.count, piece.data);
    if (auto* done = std::get_if<zk::proto::ClipboardAssembly::Complete>(&outcome))
      got = done->content;
  }
  EXPECT_EQ(*got, (ClipboardContent{here.text, std::nullopt, std::nullopt}));
}

TEST(SessionClipboard, The32MiBClipboardGoesAs128PiecesAndOneByteMoreIsTooLarge) {
  SessionHarness h;
  h.start();
  h.settle();
  ASSERT_TRUE(h.host->set_clipboard_shared(h.session_id(), true));
  // A text whose encoding is exactly the limit.
  std::size_t length = zk::proto::kClipboardMax - 16;
  while (zk::proto::encode_clipboard_content({std::string(length, 'q'), std::nullopt, std::nullopt})
             .size() < zk::proto::kClipboardMax)
    ++length;
  ASSERT_EQ(
      zk::proto::encode_clipboard_content({std::string(length, 'q'), std::nullopt, std::nullopt})
          .size(),
      zk::proto::kClipboardMax);
  h.clipboard->with([&](auto& b) { b.copy_from_elsewhere(std::string(length, 'q')); });
  h.send(th::GetClipboard{1});
  ASSERT_TRUE(h.inbox.wait_count(is<tc::ClipboardChunk>, 128, 60s));
  h.settle();
  EXPECT_EQ(h.inbox.count(is<tc::ClipboardChunk>), 128u);

  h.clipboard->with([&](auto& b) { b.copy_from_elsewhere(std::string(length + 1, 'q')); });
  h.send(th::GetClipboard{2});
  auto r = wait_result(h, 2);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->error, "Their clipboard is too large to send (at most 32 MB).");
  EXPECT_EQ(h.inbox.count(is<tc::ClipboardChunk>), 128u);
}

HarnessOptions no_clipboard_here() {
  return HarnessOptions{};
}

struct NoClipboard : ::testing::Test {
  NoClipboard() {
    h.seams.clipboard.open = [] { return zk::media::SystemClipboard(nullptr); };
    h.seams.typing_clock = std::make_shared<InstantClock>();
  }
  SessionHarness h{no_clipboard_here()};
};

TEST_F(NoClipboard, APasteIsTypedAndTheAnswerSaysNotWritten) {
  h.start_in_control();
  auto info = h.inbox.all();
  bool told = false;
  for (const auto& m : info) {
    if (const auto* c = std::get_if<tc::ClipboardInfo>(&m)) {
      EXPECT_FALSE(c->present);
      told = true;
    }
  }
  EXPECT_TRUE(told);
  h.send(th::GetClipboard{1});
  auto r = wait_result(h, 1);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->error,
            "This computer has no clipboard here (the login screen or the text console).");

  std::size_t from = h.input->size();
  send_clipboard(h, ClipboardContent{"a\r\nB", std::nullopt, std::nullopt}, 2, Key::V);
  r = wait_result(h, 2);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, (tc::ClipboardResult{2, false, true, std::nullopt}));
  ASSERT_TRUE(h.input->wait_lines(from + 8));
  EXPECT_EQ(h.input->since(from),
            (std::vector<std::string>{"key A down", "key A up", "key Enter down", "key Enter up",
                                      "key Shift down", "key B down", "key B up", "key Shift up"}));

  from = h.input->size();
  send_clipboard(h, ClipboardContent{"h\xc3\xa9llo", std::nullopt, std::nullopt}, 3, Key::V);
  r = wait_result(h, 3);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->error,
            "Their computer has no clipboard here, so your text was typed: 1 character(s) were "
            "left out (only ASCII can be typed).");
  ASSERT_TRUE(h.input->wait_lines(from + 8));

  // Without a paste key, or without a text, nothing is typed.
  send_clipboard(h, ClipboardContent{"not typed", std::nullopt, std::nullopt}, 4);
  r = wait_result(h, 4);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, (tc::ClipboardResult{4, false, false,
                                     std::string(zk::proto::kClipboardNoClipboardHereText)}));
  send_clipboard(h, ClipboardContent{std::nullopt, std::nullopt, std::vector<std::uint8_t>{1, 2}},
                 5, Key::V);
  r = wait_result(h, 5);
  ASSERT_TRUE(r);
  EXPECT_EQ(
      *r, (tc::ClipboardResult{5, false, false, std::string(zk::proto::kClipboardNotWrittenText)}));
}

TEST_F(NoClipboard, OnlyTheFirst20000CharactersAreTyped) {
  h.start_in_control();
  const std::size_t from = h.input->size();
  send_clipboard(h, ClipboardContent{std::string(25'000, 'k'), std::nullopt, std::nullopt}, 1,
                 Key::V);
  auto r = wait_result(h, 1);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, (tc::ClipboardResult{1, false, true, std::nullopt}));
  ASSERT_TRUE(h.input->wait_lines(from + 40'000, 60s));
  h.settle();
  const auto lines = h.input->since(from);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "key K down"), 20'000);
  EXPECT_EQ(lines.size(), 40'000u);
}

TEST(SessionTyping, ControlTakenBackStopsTyping) {
  SessionHarness h;
  h.seams.clipboard.open = [] { return zk::media::SystemClipboard(nullptr); };
  auto gate = std::make_shared<GateClock>(10);  // five keys, then it waits
  h.seams.typing_clock = gate;
  h.start_in_control();
  const std::size_t from = h.input->size();
  send_clipboard(h, ClipboardContent{std::string(100, 'w'), std::nullopt, std::nullopt}, 1, Key::V);
  ASSERT_TRUE(wait_result(h, 1));
  ASSERT_TRUE(gate->wait_blocked());
  h.host->take_back_control(h.session_id());
  ASSERT_TRUE(h.inbox.take_until(is<tc::Access>));
  gate->open();
  // The key in hand is let go of; no other is pressed.
  EXPECT_EQ(h.end(), std::nullopt);
  std::size_t downs = 0;
  for (const auto& line : h.input->since(from))
    downs += line == "key W down";
  EXPECT_EQ(downs, 6u);
}

}  // namespace
}  // namespace zorvik::host::session::testing
