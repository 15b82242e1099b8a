// Arbitrary bytes as a joined clipboard, and as a run of pieces fed to the reassembly: nothing
// crashes, whatever decodes round-trips, and the assembly is idle after every final outcome.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <variant>

#include "zk/proto/clipboard.hpp"

namespace {

void check_round_trip(const zk::proto::ClipboardContent& content) {
  auto bytes = zk::proto::encode_clipboard_content(content);
  auto again = zk::proto::decode<zk::proto::ClipboardContent>(bytes);
  if (!again || *again != content) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::span input(data, size);
  if (auto content = zk::proto::decode<zk::proto::ClipboardContent>(input)) {
    check_round_trip(*content);
  }

  // Pieces: id, index, count and length bytes, then that many data bytes.
  zk::proto::ClipboardAssembly assembly;
  while (input.size() >= 4) {
    std::uint32_t id = input[0] % 4;
    std::uint32_t index = input[1] % 8;
    std::uint32_t count = input[2] % 8;
    std::size_t length = std::min<std::size_t>(input[3], input.size() - 4);
    auto piece = input.subspan(4, length);
    input = input.subspan(4 + length);
    auto outcome = assembly.add_chunk(id, index, count, piece);
    if (auto* complete = std::get_if<zk::proto::ClipboardAssembly::Complete>(&outcome)) {
      check_round_trip(complete->content);
    }
    if (!std::holds_alternative<zk::proto::ClipboardAssembly::Pending>(outcome) &&
        assembly.active()) {
      std::abort();
    }
  }
  return 0;
}
