// Any bytes as drawing operations that reach the board: lines in the JSON form the session bar
// sends, or a byte 0x01, a two-byte little-endian length and a message from a controller: the board
// keeps its limits and distinct ids, a refused operation changes nothing, every applied one
// moves the sequence on by one, and the board writes and reads back as it is.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <set>
#include <span>
#include <string_view>
#include <variant>

#include "zk/base/json.hpp"
#include "zk/client/annotate/board.hpp"
#include "zk/proto/annotate_json.hpp"
#include "zk/proto/messages.hpp"

namespace {

using zk::client::annotate::Board;

// The next operation from `text` at `at`, which moves past it; none for one that does not read.
std::optional<zk::proto::Annotate> next_operation(std::string_view text, std::size_t& at) {
  if (text[at] == '\x01') {
    if (text.size() - at < 3) {
      at = text.size();
      return std::nullopt;
    }
    const std::size_t length = static_cast<unsigned char>(text[at + 1]) |
                               static_cast<std::size_t>(static_cast<unsigned char>(text[at + 2]))
                                   << 8;
    const std::string_view bytes = text.substr(at + 3, length);
    at += 3 + bytes.size();
    auto received = zk::proto::receive_from_controller(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    if (!received.message) return std::nullopt;
    if (const auto* op = std::get_if<zk::proto::to_host::Annotate>(&*received.message))
      return op->annotate;
    return std::nullopt;
  }
  std::size_t end = text.find('\n', at);
  if (end == std::string_view::npos) end = text.size();
  const std::string_view line = text.substr(at, end - at);
  at = end + 1;
  auto op = zk::base::from_json<zk::proto::Annotate>(line);
  if (!op) return std::nullopt;
  return std::move(*op);
}

void check(const Board& board) {
  if (board.marks.size() > Board::kMaxMarks) std::abort();
  std::set<std::uint64_t> ids;
  std::size_t points = 0;
  for (const auto& mark : board.marks) {
    if (!ids.insert(mark.id).second) std::abort();
    if (mark.points.size() > Board::kMaxPoints || mark.text.size() > Board::kMaxTextBytes)
      std::abort();
    if (!std::isfinite(mark.width)) std::abort();
    for (const auto& [x, y] : mark.points) {
      if (!std::isfinite(x) || !std::isfinite(y)) std::abort();
    }
    points += mark.points.size();
    for (const auto& [x, y] : zk::client::annotate::shape_outline(mark)) {
      if (!std::isfinite(x) || !std::isfinite(y)) std::abort();
    }
  }
  if (points > Board::kMaxTotalPoints) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  Board board;
  for (std::size_t at = 0; at < text.size();) {
    const auto op = next_operation(text, at);
    if (!op) continue;
    const Board before = board;
    const zk::Status applied = board.apply(*op);
    if (!applied) {
      if (applied.error().chained_text().empty() || !(board == before)) std::abort();
    } else if (std::holds_alternative<zk::proto::Pointer>(*op)) {
      if (!(board == before)) std::abort();
    } else if (board.seq != before.seq + 1) {
      std::abort();
    }
    check(board);
    if (const auto* pointer = std::get_if<zk::proto::Pointer>(&*op); pointer && pointer->at) {
      (void)board.marks_hit(pointer->display, *pointer->at, 0.01F, 16.0F / 9.0F);
    }
  }
  for (const auto& mark : board.marks)
    (void)board.mark_ids_by_author(mark.author);
  auto written = zk::base::to_json(board);
  if (!written) std::abort();
  auto again = zk::base::from_json<Board>(*written);
  if (!again || !(*again == board)) std::abort();
  return 0;
}
