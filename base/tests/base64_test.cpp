#include "zk/base/base64.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zk::base {
namespace {

std::vector<std::uint8_t> bytes_of(std::string_view s) {
  return {s.begin(), s.end()};
}

TEST(Base64, EncodesStandardPadded) {
  // RFC 4648 section 10.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [plain, text] : cases) {
    EXPECT_EQ(base64_encode(bytes_of(plain)), text);
    auto back = decode_base64(text);
    ASSERT_TRUE(back) << text;
    EXPECT_EQ(*back, bytes_of(plain));
  }
  EXPECT_EQ(base64_encode(std::vector<std::uint8_t>{0xFB, 0xFF}), "+/8=");
  EXPECT_EQ(base64_encode(std::vector<std::uint8_t>(32, 0)).size(), 44u);
  EXPECT_EQ(base64_encode(std::vector<std::uint8_t>(64, 0)).size(), 88u);
}

TEST(Base64, ReadsTheLenientForms) {
  struct Case {
    std::string text;
    std::vector<std::uint8_t> bytes;
  };
  const std::vector<Case> cases = {
      {"  +/8=  ", {0xFB, 0xFF}},
      {"+/8=\n", {0xFB, 0xFF}},
      {"\u00A0+/8=\u3000", {0xFB, 0xFF}},
      {"-_8", {0xFB, 0xFF}},    // URL-safe, unpadded
      {"-_8=", {0xFB, 0xFF}},   // URL-safe that kept its padding
      {"Zm8", bytes_of("fo")},  // standard needing padding, without "+" or "/"
      {"Zg", bytes_of("f")},
      {"Zm9vYmE", bytes_of("fooba")},
      {"", {}},
  };
  for (const auto& c : cases) {
    auto got = decode_base64(c.text);
    ASSERT_TRUE(got) << c.text << ": " << got.error().chained_text();
    EXPECT_EQ(*got, c.bytes) << c.text;
  }
}

TEST(Base64, RefusesWithTheUrlSafeReason) {
  const std::vector<std::string> bad = {
      "+/8",       // standard alphabet without padding: neither form
      "Z",         // one symbol is never a whole byte
      "Zh==",      // trailing bits set
      "Zm 9v",     // white space inside
      "Zm9v!",     // not an alphabet symbol
      "Zg==Zg==",  // padding in the middle
  };
  for (const auto& text : bad) {
    auto got = decode_base64(text);
    ASSERT_FALSE(got) << text;
    EXPECT_TRUE(got.error().short_text().starts_with("invalid base64: "))
        << got.error().short_text();
  }
  // Short padding is not canonical standard base64, yet the stripped URL-safe attempt reads it.
  EXPECT_EQ(decode_base64("Zg=").value(), bytes_of("f"));
  EXPECT_EQ(decode_base64("+/8").error().short_text(), "invalid base64: invalid byte 43, offset 0");
  EXPECT_EQ(decode_base64("Z").error().short_text(), "invalid base64: invalid input length");
}

TEST(Hex, RoundTripsAndRefuses) {
  EXPECT_EQ(hex_encode(std::vector<std::uint8_t>{0x00, 0x0f, 0xa0, 0xff}), "000fa0ff");
  auto back = hex_decode("000FA0ff");
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, (std::vector<std::uint8_t>{0x00, 0x0f, 0xa0, 0xff}));
  EXPECT_FALSE(hex_decode("abc"));
  EXPECT_FALSE(hex_decode("zz"));
}

TEST(Base64, StrictReaderTakesOnlyCanonicalStandardText) {
  const std::vector<std::pair<std::string, std::vector<std::uint8_t>>> good = {
      {"", {}},
      {"Zg==", bytes_of("f")},
      {"Zm8=", bytes_of("fo")},
      {"Zm9v", bytes_of("foo")},
      {"+/8=", {0xFB, 0xFF}},
  };
  for (const auto& [text, bytes] : good) {
    auto got = decode_base64_standard(text);
    ASSERT_TRUE(got) << text << ": " << got.error().chained_text();
    EXPECT_EQ(*got, bytes) << text;
  }
  const std::vector<std::pair<std::string, std::string>> bad = {
      {"Zg", "invalid input length"},
      {"Zg=", "invalid input length"},
      {"Zm9vZ", "invalid input length"},
      {" Zg=", "invalid byte 32, offset 0"},
      {"Zg==\n", "invalid input length"},
      {"Zg== ", "invalid input length"},
      {"-_8=", "invalid byte 45, offset 0"},
      {"Zh==", "invalid last symbol 104, offset 1"},
      {"Zm9=", "invalid last symbol 57, offset 2"},
      {"Zg==Zg==", "invalid byte 61, offset 2"},
      {"====", "invalid byte 61, offset 0"},
      {"Z===", "invalid byte 61, offset 1"},
  };
  for (const auto& [text, message] : bad) {
    auto got = decode_base64_standard(text);
    ASSERT_FALSE(got) << text;
    EXPECT_EQ(got.error().chained_text(), message) << text;
  }
}

}  // namespace
}  // namespace zk::base
