// Clipboard transfers: what goes to which peer, how an encoding is cut, and how the receiving
// side joins the pieces or refuses them.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "zk/proto/clipboard.hpp"

namespace zk::proto {
namespace {

using Bytes = std::vector<std::uint8_t>;

ClipboardContent full_content() {
  return ClipboardContent{"text", "<b>text</b>", Bytes{0x89, 'P', 'N', 'G'}};
}

TEST(Clipboard, ForPeerSendsEverythingOnlyToTheSameKnownPlatform) {
  struct Case {
    const char* local;
    const char* peer;
    bool whole;
  };
  const Case cases[] = {
      {"linux", "linux", true},      {"windows", "windows", true},  {"linux", "windows", false},
      {"windows", "android", false}, {"android", "android", false}, {"other", "other", false},
      {"linux", "", false},
  };
  const ClipboardContent text_only{"text", std::nullopt, std::nullopt};
  for (const auto& c : cases) {
    EXPECT_EQ(full_content().for_peer(c.local, c.peer), c.whole ? full_content() : text_only)
        << c.local << " to " << c.peer;
  }
}

TEST(Clipboard, NothingToSendAndRichestPart) {
  struct Case {
    ClipboardContent content;
    bool nothing;
    const char* richest;
  };
  const Case cases[] = {
      {ClipboardContent{}, true, "text"},
      {ClipboardContent{"", std::nullopt, std::nullopt}, true, "text"},
      {ClipboardContent{"a", std::nullopt, std::nullopt}, false, "text"},
      {ClipboardContent{std::nullopt, "", std::nullopt}, false, "formatted text"},
      {ClipboardContent{"a", "<i>a</i>", Bytes{}}, false, "a picture"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.content.nothing_to_send(), c.nothing);
    EXPECT_EQ(c.content.richest_part(), c.richest);
  }
  EXPECT_EQ(clipboard_received_line("session 3", full_content(), true),
            "session 3: their clipboard (a picture), to paste");
  EXPECT_EQ(clipboard_received_line("session 3", ClipboardContent{"a", {}, {}}, false),
            "session 3: their clipboard (text)");
}

TEST(Clipboard, ChunkRangesCoverTheBytes) {
  struct Case {
    std::size_t start, length, chunk;
    std::vector<ChunkRange> expected;
  };
  const Case cases[] = {
      {0, 0, 262144, {}},
      {0, 262144, 262144, {{0, 262144}}},
      {0, 262145, 262144, {{0, 262144}, {262144, 1}}},
      {0, 600000, 262144, {{0, 262144}, {262144, 262144}, {524288, 75712}}},
      {10, 5, 2, {{10, 2}, {12, 2}, {14, 1}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(chunk_ranges(c.start, c.length, c.chunk), c.expected) << c.length;
  }
}

Bytes pattern(std::size_t size) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  return bytes;
}

TEST(Clipboard, PiecesOfAnEncoding) {
  const Bytes encoded = pattern(600000);
  auto pieces = clipboard_pieces(encoded);
  ASSERT_TRUE(pieces);
  ASSERT_EQ(pieces->size(), 3u);
  const std::size_t sizes[] = {262144, 262144, 75712};
  Bytes joined;
  for (std::uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ((*pieces)[i].index, i);
    EXPECT_EQ((*pieces)[i].count, 3u);
    EXPECT_EQ((*pieces)[i].data.size(), sizes[i]);
    joined.insert(joined.end(), (*pieces)[i].data.begin(), (*pieces)[i].data.end());
  }
  EXPECT_EQ(joined, encoded);

  auto empty = clipboard_pieces({});
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, (std::vector<ClipboardPiece>{{0, 1, {}}}));

  const ChunkRange middle[] = {{2, 3}};
  EXPECT_EQ(
      collect_clipboard_chunks(pattern(10), middle, 5, 9),
      (std::vector<ClipboardPiece>{{5, 9, Bytes{pattern(10)[2], pattern(10)[3], pattern(10)[4]}}}));
}

// A content whose encoding is exactly `size` bytes (size above 2^21 + 7): a picture alone.
ClipboardContent content_encoding_to(std::size_t size) {
  ClipboardContent content;
  content.png = Bytes(size - 7, 0x42);  // three option tags and a four-byte length
  return content;
}

// Feeds every piece of `encoded` as transfer `id` and gives the last outcome.
ClipboardAssembly::Outcome feed(ClipboardAssembly& assembly, std::uint32_t id,
                                const Bytes& encoded) {
  auto ranges = chunk_ranges(0, encoded.size(), kClipboardChunk);
  auto count = static_cast<std::uint32_t>(ranges.size());
  ClipboardAssembly::Outcome outcome = ClipboardAssembly::Pending{};
  for (std::uint32_t i = 0; i < count; ++i) {
    outcome = assembly.add_chunk(id, i, count,
                                 std::span(encoded).subspan(ranges[i].offset, ranges[i].length));
    if (i + 1 < count && !std::holds_alternative<ClipboardAssembly::Pending>(outcome)) break;
  }
  return outcome;
}

TEST(Clipboard, ThirtyTwoMebibytesExactlyOnBothSides) {
  const Bytes at_limit = encode_clipboard_content(content_encoding_to(kClipboardMax));
  ASSERT_EQ(at_limit.size(), kClipboardMax);
  const Bytes above = encode_clipboard_content(content_encoding_to(kClipboardMax + 1));
  ASSERT_EQ(above.size(), kClipboardMax + 1);

  // Sender.
  auto pieces = clipboard_pieces(at_limit);
  ASSERT_TRUE(pieces);
  EXPECT_EQ(pieces->size(), 128u);
  EXPECT_FALSE(clipboard_pieces(above));
  EXPECT_EQ(controller_clipboard_too_large_text(above.size()),
            "Your clipboard is too large to send (32 MB; at most 32 MB).");
  EXPECT_EQ(host_clipboard_too_large_text(),
            "Their clipboard is too large to send (at most 32 MB).");

  // Receiver.
  ClipboardAssembly assembly;
  auto accepted = feed(assembly, 1, at_limit);
  ASSERT_TRUE(std::holds_alternative<ClipboardAssembly::Complete>(accepted));
  EXPECT_EQ(std::get<ClipboardAssembly::Complete>(accepted).content,
            content_encoding_to(kClipboardMax));
  auto refused = feed(assembly, 2, above);
  ASSERT_TRUE(std::holds_alternative<ClipboardAssembly::Failed>(refused));
  EXPECT_EQ(std::get<ClipboardAssembly::Failed>(refused).text,
            "the clipboard is larger than 32 MB");
  EXPECT_FALSE(assembly.active());
}

struct Step {
  std::uint32_t id, index, count;
  Bytes data;
  // "pending", "complete" or the failure text.
  std::string outcome;
};

struct Scenario {
  const char* name;
  std::vector<Step> steps;
  std::optional<ClipboardContent> completed;  // content of the last step when it completes
};

std::string describe(const ClipboardAssembly::Outcome& outcome) {
  if (std::holds_alternative<ClipboardAssembly::Pending>(outcome)) return "pending";
  if (std::holds_alternative<ClipboardAssembly::Complete>(outcome)) return "complete";
  return std::get<ClipboardAssembly::Failed>(outcome).text;
}

TEST(Clipboard, AssemblyScenarios) {
  const Bytes abc = encode_clipboard_content(ClipboardContent{"abc", std::nullopt, std::nullopt});
  const Bytes head(abc.begin(), abc.begin() + 3);
  const Bytes mid(abc.begin() + 3, abc.begin() + 5);
  const Bytes tail(abc.begin() + 5, abc.end());
  const ClipboardContent abc_content{"abc", std::nullopt, std::nullopt};
  const std::string missing = "a part of the clipboard went missing";

  const Scenario scenarios[] = {
      {"one piece", {{1, 0, 1, abc, "complete"}}, abc_content},
      {"three pieces in order",
       {{1, 0, 3, head, "pending"}, {1, 1, 3, mid, "pending"}, {1, 2, 3, tail, "complete"}},
       abc_content},
      {"a gap", {{1, 0, 3, head, "pending"}, {1, 2, 3, tail, missing}}, std::nullopt},
      {"a repeated piece",
       {{1, 0, 3, head, "pending"}, {1, 0 + 1, 3, mid, "pending"}, {1, 1, 3, mid, missing}},
       std::nullopt},
      {"first piece seen is not the first", {{1, 1, 3, mid, missing}}, std::nullopt},
      {"a changed count", {{1, 0, 3, head, "pending"}, {1, 1, 4, mid, missing}}, std::nullopt},
      {"another id mid-transfer",
       {{5, 0, 3, head, "pending"}, {6, 1, 3, mid, missing}},
       std::nullopt},
      {"a new transfer replaces an unfinished one",
       {{5, 0, 3, head, "pending"},
        {6, 0, 3, head, "pending"},
        {6, 1, 3, mid, "pending"},
        {6, 2, 3, tail, "complete"}},
       abc_content},
      {"index 0 restarts the same id",
       {{5, 0, 3, head, "pending"},
        {5, 1, 3, mid, "pending"},
        {5, 0, 3, head, "pending"},
        {5, 1, 3, mid, "pending"},
        {5, 2, 3, tail, "complete"}},
       abc_content},
      {"starts cleanly after a failure",
       {{1, 0, 3, head, "pending"},
        {1, 2, 3, tail, missing},
        {1, 2, 3, tail, missing},
        {2, 0, 1, abc, "complete"}},
       abc_content},
      {"joined bytes that do not decode",
       {{1,
         0,
         1,
         {0x02},
         "the clipboard could not be read: Found an Option discriminant that "
         "wasn't 0 or 1"}},
       std::nullopt},
  };
  for (const auto& s : scenarios) {
    ClipboardAssembly assembly;
    ClipboardAssembly::Outcome last = ClipboardAssembly::Pending{};
    for (std::size_t i = 0; i < s.steps.size(); ++i) {
      const auto& step = s.steps[i];
      last = assembly.add_chunk(step.id, step.index, step.count, step.data);
      EXPECT_EQ(describe(last), step.outcome) << s.name << ", step " << i;
      EXPECT_EQ(assembly.active(), step.outcome == "pending") << s.name << ", step " << i;
    }
    if (s.completed) {
      ASSERT_TRUE(std::holds_alternative<ClipboardAssembly::Complete>(last)) << s.name;
      EXPECT_EQ(std::get<ClipboardAssembly::Complete>(last).content, *s.completed) << s.name;
    }
  }
}

TEST(Clipboard, TransferIdsGrowByOne) {
  std::uint32_t first = next_clipboard_transfer_id();
  EXPECT_GE(first, 1u);
  EXPECT_EQ(next_clipboard_transfer_id(), first + 1);
}

TEST(Clipboard, ReceiveTexts) {
  EXPECT_TRUE(is_last_clipboard_piece(2, 3));
  EXPECT_TRUE(is_last_clipboard_piece(0, 1));
  EXPECT_FALSE(is_last_clipboard_piece(0, 3));
  // In 32-bit arithmetic index 0xFFFFFFFF + 1 would wrap to a count of 0.
  EXPECT_FALSE(is_last_clipboard_piece(0xFFFFFFFFu, 0));
  EXPECT_EQ(host_clipboard_not_arrived_text("a part of the clipboard went missing"),
            "Your clipboard did not arrive: a part of the clipboard went missing.");
  EXPECT_EQ(controller_clipboard_not_arrived_text("the clipboard is larger than 32 MB"),
            "Their clipboard did not arrive: the clipboard is larger than 32 MB.");
}

}  // namespace
}  // namespace zk::proto
