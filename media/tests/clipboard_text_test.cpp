#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../x11/clipboard_text.hpp"

namespace zk::media::x11 {
namespace {

std::string utf16(std::u16string_view text, bool big_endian, bool bom = true) {
  std::string out = bom ? (big_endian ? "\xFE\xFF" : "\xFF\xFE") : "";
  for (char16_t c : text) {
    const char hi = static_cast<char>(c >> 8), lo = static_cast<char>(c & 0xff);
    out += big_endian ? hi : lo;
    out += big_endian ? lo : hi;
  }
  return out;
}

TEST(ClipboardText, Latin1BothWays) {
  EXPECT_EQ(utf8_from_latin1("caf\xe9 \xff"), "café ÿ");
  EXPECT_EQ(latin1_from_utf8("café ÿ"), "caf\xe9 \xff");
  EXPECT_EQ(latin1_from_utf8("✓ 😀 a"), "? ? a");
  EXPECT_EQ(latin1_from_utf8("bad \xc3"), "bad ?");
}

TEST(ClipboardText, MalformedUtf8IsRepaired) {
  EXPECT_EQ(repaired_utf8("fine ✓"), "fine ✓");
  EXPECT_EQ(repaired_utf8("caf\xe9!"), "caf\uFFFD!");
  EXPECT_EQ(repaired_utf8("\xed\xa0\x80"), "\uFFFD\uFFFD\uFFFD") << "a surrogate in UTF-8";
}

TEST(ClipboardText, HtmlIsDecodedByItsByteOrderMark) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {utf16(u"<b>Grüße</b>", false), "<b>Grüße</b>"},
      {utf16(u"<b>Grüße</b>", true), "<b>Grüße</b>"},
      {utf16(u"\U0001F600", false), "😀"},
      {utf16(u"a\xD800"
             u"b",
             false),
       "a\uFFFDb"},
      {utf16(u"ab", false) + "x", "ab"},  // an odd last byte is dropped
      {"\xEF\xBB\xBF<p>x</p>", "<p>x</p>"},
      {"<p>plain</p>", "<p>plain</p>"},
      {utf16(u"<p>", false, false), std::string("<\0p\0>\0", 6)},  // no mark: taken as UTF-8
  };
  for (const auto& [bytes, text] : cases)
    EXPECT_EQ(html_from_bytes(bytes), text);
}

}  // namespace
}  // namespace zk::media::x11
