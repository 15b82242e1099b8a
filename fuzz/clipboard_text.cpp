// Arbitrary bytes as another program's clipboard text: every decoding gives well-formed UTF-8.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "../media/x11/clipboard_text.hpp"
#include "zk/base/utf8.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  using namespace zk::media::x11;
  for (const std::string& text :
       {html_from_bytes(bytes), repaired_utf8(bytes), utf8_from_latin1(bytes)}) {
    if (!zk::base::is_valid_utf8(text)) std::abort();
  }
  if (latin1_from_utf8(bytes).size() > size) std::abort();
  return 0;
}
