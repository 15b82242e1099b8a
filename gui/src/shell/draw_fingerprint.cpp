#include "draw_fingerprint.hpp"

#include <cstring>

namespace zorvik::gui::shell {

namespace {

// FNV-1a over 64-bit words: the draw data of a frame is a few hundred kilobytes at most.
class Hasher {
 public:
  void bytes(const void* data, std::size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
      std::uint64_t word = 0;
      std::memcpy(&word, p + i, 8);
      mix(word);
    }
    std::uint64_t tail = 0;
    if (i < size) std::memcpy(&tail, p + i, size - i);
    mix(tail ^ (static_cast<std::uint64_t>(size) << 56));
  }
  template <typename T>
  void value(const T& v) {
    bytes(&v, sizeof v);
  }
  std::uint64_t result() const { return state_; }

 private:
  void mix(std::uint64_t word) {
    state_ ^= word;
    state_ *= 0x100000001b3ULL;
    state_ ^= state_ >> 29;
  }
  std::uint64_t state_ = 0xcbf29ce484222325ULL;
};

}  // namespace

std::uint64_t draw_fingerprint(const ImDrawData& draw_data, std::uint64_t extra) {
  Hasher h;
  h.value(extra);
  h.value(draw_data.DisplayPos.x);
  h.value(draw_data.DisplayPos.y);
  h.value(draw_data.DisplaySize.x);
  h.value(draw_data.DisplaySize.y);
  h.value(draw_data.FramebufferScale.x);
  h.value(draw_data.FramebufferScale.y);
  h.value(draw_data.CmdListsCount);
  for (int n = 0; n < draw_data.CmdListsCount; ++n) {
    const ImDrawList& list = *draw_data.CmdLists[n];
    h.bytes(list.VtxBuffer.Data,
            static_cast<std::size_t>(list.VtxBuffer.Size) * sizeof(ImDrawVert));
    h.bytes(list.IdxBuffer.Data, static_cast<std::size_t>(list.IdxBuffer.Size) * sizeof(ImDrawIdx));
    for (const ImDrawCmd& cmd : list.CmdBuffer) {
      h.value(cmd.ClipRect.x);
      h.value(cmd.ClipRect.y);
      h.value(cmd.ClipRect.z);
      h.value(cmd.ClipRect.w);
      h.value(cmd.TextureId);
      h.value(cmd.VtxOffset);
      h.value(cmd.IdxOffset);
      h.value(cmd.ElemCount);
      h.value(cmd.UserCallback);
      h.value(cmd.UserCallbackData);
    }
  }
  return h.result();
}

}  // namespace zorvik::gui::shell
