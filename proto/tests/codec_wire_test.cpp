// The exact bytes of each wire kind, and what the reader makes of edge inputs.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "sample_record.hpp"
#include "zk/proto/codec.hpp"

namespace zk::proto {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct EncodeCase {
  const char* name;
  Bytes actual;
  Bytes expected;
};

TEST(CodecWire, WritesTheExactBytesOfEachKind) {
  const EncodeCase cases[] = {
      {"u32 300", encode(std::uint32_t{300}), {0xAC, 0x02}},
      {"u32 127 is one byte", encode(std::uint32_t{127}), {0x7F}},
      {"u32 128", encode(std::uint32_t{128}), {0x80, 0x01}},
      {"u16 65535", encode(std::uint16_t{65535}), {0xFF, 0xFF, 0x03}},
      {"u64 max",
       encode(std::uint64_t{0xFFFFFFFFFFFFFFFFULL}),
       {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}},
      {"u64 2^63",
       encode(std::uint64_t{1} << 63),
       {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01}},
      {"u8 is raw", encode(std::uint8_t{0xC8}), {0xC8}},
      {"i32 0", encode(std::int32_t{0}), {0x00}},
      {"i32 -1", encode(std::int32_t{-1}), {0x01}},
      {"i32 1", encode(std::int32_t{1}), {0x02}},
      {"i32 -2", encode(std::int32_t{-2}), {0x03}},
      {"i32 2", encode(std::int32_t{2}), {0x04}},
      {"i32 min", encode(std::int32_t{-2147483647 - 1}), {0xFF, 0xFF, 0xFF, 0xFF, 0x0F}},
      {"i32 max", encode(std::int32_t{2147483647}), {0xFE, 0xFF, 0xFF, 0xFF, 0x0F}},
      {"i64 min",
       encode(std::int64_t{-9223372036854775807LL - 1}),
       {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}},
      {"f32 0.5 little-endian", encode(0.5f), {0x00, 0x00, 0x00, 0x3F}},
      {"bool false", encode(false), {0x00}},
      {"bool true", encode(true), {0x01}},
      {"empty text", encode(std::string()), {0x00}},
      {"text", encode(std::string("hé")), {0x03, 'h', 0xC3, 0xA9}},
      {"byte string", encode(Bytes{1, 2}), {0x02, 0x01, 0x02}},
      {"fixed bytes have no length", encode(std::array<std::uint8_t, 3>{7, 8, 9}), {7, 8, 9}},
      {"option absent", encode(std::optional<std::uint32_t>{}), {0x00}},
      {"option present", encode(std::optional<std::uint32_t>{300}), {0x01, 0xAC, 0x02}},
      {"list", encode(std::vector<std::uint16_t>{1, 300}), {0x02, 0x01, 0xAC, 0x02}},
      {"empty list", encode(std::vector<std::string>{}), {0x00}},
      {"tuple", encode(std::pair<bool, std::uint8_t>{true, 5}), {0x01, 0x05}},
      {"enum index", encode(sample::Colour::Blue), {0x02}},
      {"record fields in order",
       encode(sample::Point{0.5f, 0.5f}),
       {0x00, 0x00, 0x00, 0x3F, 0x00, 0x00, 0x00, 0x3F}},
      {"variant without data", encode(sample::Shape{sample::Empty{}}), {0x00}},
      {"variant index then fields",
       encode(sample::Shape{sample::Named{"a", 1}}),
       {0x02, 0x01, 'a', 0x01, 0x02}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.actual, c.expected) << c.name;
  }
}

// What a decode gave, in a form that compares across types: the re-encoded value, or the error.
using Outcome = std::variant<Bytes, CodecError>;

template <class T>
std::function<Outcome(const Bytes&)> as() {
  return [](const Bytes& input) -> Outcome {
    auto value = decode<T>(input);
    if (!value) return value.error();
    return encode(*value);
  };
}

struct DecodeCase {
  const char* name;
  Bytes input;
  std::function<Outcome(const Bytes&)> decode;
  Outcome expected;
};

TEST(CodecWire, ReadsEdgeInputsAsTheRulesSay) {
  const DecodeCase cases[] = {
      {"u32 fifth byte above 0x0F",
       {0xFF, 0xFF, 0xFF, 0xFF, 0x10},
       as<std::uint32_t>(),
       CodecError::BadVarint},
      {"u32 max",
       {0xFF, 0xFF, 0xFF, 0xFF, 0x0F},
       as<std::uint32_t>(),
       encode(std::uint32_t{4294967295u})},
      {"u32 continuation on fifth byte",
       {0x80, 0x80, 0x80, 0x80, 0x80},
       as<std::uint32_t>(),
       CodecError::BadVarint},
      {"u32 ends inside varint", {0x80}, as<std::uint32_t>(), CodecError::UnexpectedEnd},
      {"u32 from nothing", {}, as<std::uint32_t>(), CodecError::UnexpectedEnd},
      {"u32 overlong zero", {0x80, 0x00}, as<std::uint32_t>(), encode(std::uint32_t{0})},
      {"u16 third byte above 0x03", {0x80, 0x80, 0x04}, as<std::uint16_t>(), CodecError::BadVarint},
      {"u16 max", {0xFF, 0xFF, 0x03}, as<std::uint16_t>(), encode(std::uint16_t{65535})},
      {"u64 tenth byte 0x02",
       {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02},
       as<std::uint64_t>(),
       CodecError::BadVarint},
      {"u64 max",
       {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01},
       as<std::uint64_t>(),
       encode(std::uint64_t{0xFFFFFFFFFFFFFFFFULL})},
      {"i32 follows the u32 limit",
       {0xFF, 0xFF, 0xFF, 0xFF, 0x10},
       as<std::int32_t>(),
       CodecError::BadVarint},
      {"i32 min",
       {0xFF, 0xFF, 0xFF, 0xFF, 0x0F},
       as<std::int32_t>(),
       encode(std::int32_t{-2147483647 - 1})},
      {"i64 -1", {0x01}, as<std::int64_t>(), encode(std::int64_t{-1})},
      {"f32 short", {0x00, 0x00, 0x3F}, as<float>(), CodecError::UnexpectedEnd},
      {"f32 NaN is accepted", {0x00, 0x00, 0xC0, 0x7F}, as<float>(), Bytes{0x00, 0x00, 0xC0, 0x7F}},
      {"bool 2", {0x02}, as<bool>(), CodecError::BadBool},
      {"option tag 2", {0x02}, as<std::optional<std::uint8_t>>(), CodecError::BadOption},
      {"text length 3, two bytes", {0x03, 'a', 'b'}, as<std::string>(), CodecError::UnexpectedEnd},
      {"text not UTF-8", {0x02, 0xC3, 0x28}, as<std::string>(), CodecError::BadUtf8},
      {"text overlong form", {0x02, 0xC0, 0x80}, as<std::string>(), CodecError::BadUtf8},
      {"text surrogate", {0x03, 0xED, 0xA0, 0x80}, as<std::string>(), CodecError::BadUtf8},
      {"text above U+10FFFF",
       {0x04, 0xF4, 0x90, 0x80, 0x80},
       as<std::string>(),
       CodecError::BadUtf8},
      {"text four-byte form",
       {0x04, 0xF0, 0x9F, 0x94, 0x92},
       as<std::string>(),
       Bytes{0x04, 0xF0, 0x9F, 0x94, 0x92}},
      {"byte string longer than input", {0x05, 1, 2}, as<Bytes>(), CodecError::UnexpectedEnd},
      {"fixed bytes short",
       {1, 2, 3},
       as<std::array<std::uint8_t, 4>>(),
       CodecError::UnexpectedEnd},
      {"list element fails", {0x02, 0x01, 0x02}, as<std::vector<bool>>(), CodecError::BadBool},
      {"list shorter than count",
       {0x03, 0x01},
       as<std::vector<std::uint8_t>>(),
       CodecError::UnexpectedEnd},
      {"enum one past the last", {0x03}, as<sample::Colour>(), CodecError::DecodeFailed},
      {"enum index above 32 bits",
       {0xFF, 0xFF, 0xFF, 0xFF, 0x1F},
       as<sample::Colour>(),
       CodecError::BadVarint},
      {"variant one past the last", {0x03}, as<sample::Shape>(), CodecError::DecodeFailed},
      {"variant index above 32 bits",
       {0x80, 0x80, 0x80, 0x80, 0x10},
       as<sample::Shape>(),
       CodecError::BadVarint},
      {"variant index 80 00 is variant 0", {0x80, 0x00}, as<sample::Shape>(), Bytes{0x00}},
      {"variant field fails", {0x02, 0x01, 'a', 0x05}, as<sample::Shape>(), CodecError::BadOption},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.decode(c.input), c.expected) << c.name;
  }
}

TEST(CodecWire, LeavesTrailingBytesUnread) {
  const Bytes input = {0x05, 0xFF, 0xFF};
  EXPECT_EQ(decode<std::uint32_t>(input), 5u);
  auto prefix = decode_prefix<std::uint32_t>(input);
  ASSERT_TRUE(prefix);
  EXPECT_EQ(prefix->value, 5u);
  EXPECT_EQ(prefix->consumed, 1u);

  // Two records read one after the other, as a hello and the version that follows it.
  Bytes two = encode(sample::Named{"first", 3});
  Bytes second = encode(sample::Point{1.0f, 2.0f});
  two.insert(two.end(), second.begin(), second.end());
  auto first = decode_prefix<sample::Named>(two);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->value, (sample::Named{"first", 3}));
  auto next = decode<sample::Point>(std::span(two).subspan(first->consumed));
  EXPECT_EQ(next, (sample::Point{1.0f, 2.0f}));
}

TEST(CodecError, NumbersAndTextsAreFixed) {
  struct Case {
    CodecError error;
    int number;
    const char* text;  // nullptr: wording of our own, only required to be non-empty
  };
  const Case cases[] = {
      {CodecError::NotSupported, 0, nullptr},
      {CodecError::NotYetSupported, 1, nullptr},
      {CodecError::BufferFull, 2, "The serialize buffer is full"},
      {CodecError::LengthUnknown, 3, "The length of a sequence must be known"},
      {CodecError::UnexpectedEnd, 4, "Hit the end of buffer, expected more data"},
      {CodecError::BadVarint, 5, nullptr},
      {CodecError::BadBool, 6, "Found a bool that wasn't 0 or 1"},
      {CodecError::BadChar, 7, "Found an invalid unicode char"},
      {CodecError::BadUtf8, 8, "Tried to parse invalid utf-8"},
      {CodecError::BadOption, 9, "Found an Option discriminant that wasn't 0 or 1"},
      {CodecError::BadEnum, 10, nullptr},
      {CodecError::BadEncoding, 11, "The original data was not well encoded"},
      {CodecError::BadCrc, 12, "Bad CRC while deserializing"},
      {CodecError::EncodeFailed, 13, nullptr},
      {CodecError::DecodeFailed, 14, nullptr},
      {CodecError::TextCollectFailed, 15, nullptr},
  };
  static_assert(sizeof(CodecError) == 1);
  for (const auto& c : cases) {
    EXPECT_EQ(static_cast<int>(c.error), c.number);
    if (c.text != nullptr) {
      EXPECT_EQ(codec_error_text(c.error), c.text);
    } else {
      EXPECT_FALSE(codec_error_text(c.error).empty()) << c.number;
    }
  }
}

TEST(CodecError, BecomesAnErrorThatKeepsItsKind) {
  Error error = to_error(CodecError::BadUtf8).context("malformed handshake message");
  const CodecFailure* found = error.find_component<CodecFailure>();
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->kind, CodecError::BadUtf8);
  EXPECT_EQ(error.chained_text(), "malformed handshake message: Tried to parse invalid utf-8");
}

}  // namespace
}  // namespace zk::proto
