// The text forms X11 programs exchange on the clipboard, to and from the program's UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace zk::media::x11 {

// STRING is Latin-1.
std::string utf8_from_latin1(std::string_view bytes);
// Characters beyond Latin-1 become "?".
std::string latin1_from_utf8(std::string_view text);

// Malformed UTF-8 sequences become U+FFFD.
std::string repaired_utf8(std::string_view bytes);

// text/html as programs serve it: UTF-16 (either byte order) when it starts with a byte-order
// mark, else UTF-8 (a UTF-8 byte-order mark is dropped).
std::string html_from_bytes(std::string_view bytes);

}  // namespace zk::media::x11
