#include <gtest/gtest.h>

#include <span>
#include <string>

#include "zk/base/base64.hpp"
#include "zk/base/json.hpp"
#include "zk/proto/enroll_blob.hpp"

namespace zk::proto {
namespace {

std::string standard(std::string_view json) {
  return base::base64_encode(std::span<const std::uint8_t>(
      reinterpret_cast<const std::uint8_t*>(json.data()), json.size()));
}

// URL-safe alphabet, no padding.
std::string url_safe(std::string_view json) {
  std::string text = standard(json);
  for (char& c : text) {
    if (c == '+') c = '-';
    if (c == '/') c = '_';
  }
  while (!text.empty() && text.back() == '=')
    text.pop_back();
  return text;
}

constexpr std::string_view kBlob =
    R"({"v":1,"server_url":"https://zorvik.example","server_key":"S+K/ey==","token":"tok>>?","group":"ops"})";

TEST(EnrollBlobTest, EveryEncodingOfTheSameBlobReadsTheSame) {
  for (const std::string& text :
       {standard(kBlob), url_safe(kBlob), "  \n" + standard(kBlob) + "\r\n "}) {
    auto blob = parse_enroll_blob(text);
    ASSERT_TRUE(blob) << text << ": " << blob.error().chained_text();
    EXPECT_EQ(blob->v, 1u);
    EXPECT_EQ(blob->server_url, "https://zorvik.example");
    EXPECT_EQ(blob->server_key, "S+K/ey==");
    EXPECT_EQ(blob->token, "tok>>?");
    EXPECT_EQ(blob->group, "ops");
  }
}

TEST(EnrollBlobTest, AcceptedShapes) {
  struct Case {
    const char* json;
    std::uint32_t v;
    std::optional<std::string> group;
  };
  const Case cases[] = {
      {R"({"token":"t","server_key":"k","server_url":"u","v":4294967295})", 4294967295u, {}},
      {R"({"v":0,"server_url":"u","server_key":"k","token":"t","group":null})", 0, {}},
      {R"({"v":2,"server_url":"u","server_key":"k","token":"t","sixth":{"x":[1,[2]]}})", 2, {}},
      {R"([3,"u","k","t"])", 3, {}},
      {R"([3,"u","k","t","g"])", 3, "g"},
      {R"([3,"u","k","t",null])", 3, {}},
  };
  for (const auto& c : cases) {
    auto blob = parse_enroll_blob(standard(c.json));
    ASSERT_TRUE(blob) << c.json << ": " << blob.error().chained_text();
    EXPECT_EQ(blob->v, c.v) << c.json;
    EXPECT_EQ(blob->group, c.group) << c.json;
  }
}

TEST(EnrollBlobTest, Failures) {
  struct Case {
    std::string text;
    const char* cause;
  };
  const Case cases[] = {
      {standard(R"({"v":1,"server_url":"u"})"), "missing field `server_key` at line 1 column 24"},
      {standard(R"({"v":1,"server_url":"u","server_key":"k","token":"t","token":"t"})"),
       "duplicate field `token` at line 1 column 61"},
      {standard(R"([1,"u","k"])"),
       "invalid length 3, expected struct EnrollBlob with 5 elements at line 1 column 11"},
      {standard(R"([1,"u","k","t","g","x"])"), "trailing characters at line 1 column 20"},
      {standard(R"({"v":1.0,"server_url":"u","server_key":"k","token":"t"})"),
       "invalid type: floating point `1.0`, expected u32 at line 1 column 8"},
      {standard(R"({"v":-1,"server_url":"u","server_key":"k","token":"t"})"),
       "invalid value: integer `-1`, expected u32 at line 1 column 7"},
      {standard(R"({"v":4294967296,"server_url":"u","server_key":"k","token":"t"})"),
       "invalid value: integer `4294967296`, expected u32 at line 1 column 15"},
      {standard(R"({"v":1,"server_url":"u","server_key":"k","token":"t"} {})"),
       "trailing characters at line 1 column 55"},
      {standard(R"("blob")"),
       "invalid type: string \"blob\", expected struct EnrollBlob at line 1 "
       "column 6"},
      {standard(R"({"v":1,"server_url":"u","server_key":"k","token":7})"),
       "invalid type: integer `7`, expected a string at line 1 column 50"},
      {standard(R"({"x":)" + std::string(127, '[')),
       "recursion limit exceeded at line 1 column 132"},
  };
  for (const auto& c : cases) {
    auto blob = parse_enroll_blob(c.text);
    ASSERT_FALSE(blob) << c.cause;
    EXPECT_EQ(blob.error().short_text(), "enrollment blob is not valid JSON");
    EXPECT_EQ(blob.error().chained_text(),
              std::string("enrollment blob is not valid JSON: ") + c.cause);
  }
  // 127 levels, the blob's own object the first, are read.
  auto deep =
      parse_enroll_blob(standard(R"({"v":1,"server_url":"u","server_key":"k","token":"t","x":)" +
                                 std::string(126, '[') + std::string(126, ']') + "}"));
  EXPECT_TRUE(deep) << deep.error().chained_text();
}

TEST(EnrollBlobTest, TextThatIsNotBase64) {
  auto blob = parse_enroll_blob("not base64 at all!");
  ASSERT_FALSE(blob);
  EXPECT_EQ(blob.error().short_text(), "enrollment blob is not valid base64");
  EXPECT_NE(blob.error().chained_text().find(": invalid base64: "), std::string::npos)
      << blob.error().chained_text();
}

TEST(EnrollBlobTest, MissingFieldsAreNamedInFieldOrder) {
  auto blob = parse_enroll_blob(standard(R"({"v":1,"server_url":"u"})"));
  ASSERT_FALSE(blob);
  const auto* error = blob.error().find_component<base::JsonError>();
  // The reader's error sits below the context layer.
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->text, "missing field `server_key`");
}

}  // namespace
}  // namespace zk::proto
