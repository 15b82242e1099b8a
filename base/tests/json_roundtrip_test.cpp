// Whole-range checks: every f32 written comes back bit for bit, and on valid documents our
// reader and writer agree with an independent implementation.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>

#include <nlohmann/json.hpp>

#include "zk/base/json.hpp"

namespace zk::base {
namespace {

TEST(JsonRoundTripTest, RandomFiniteF32ValuesComeBackBitIdentical) {
  std::mt19937 rng(20261215);
  std::uniform_int_distribution<std::uint32_t> bits;
  int checked = 0;
  while (checked < 100000) {
    float value = std::bit_cast<float>(bits(rng));
    if (!std::isfinite(value)) continue;
    ++checked;
    std::string text = format_f32(value);
    auto back = from_json<float>(text);
    ASSERT_TRUE(back) << text;
    ASSERT_EQ(std::bit_cast<std::uint32_t>(*back), std::bit_cast<std::uint32_t>(value)) << text;
  }
}

// Random valid documents: numbers of every kind, escapes, non-ASCII text, nesting.
class DocumentMaker {
 public:
  explicit DocumentMaker(std::uint32_t seed) : rng_(seed) {}

  std::string value(int depth) {
    int kind = pick(depth > 6 ? 6 : 8);
    switch (kind) {
      case 0:
        return "null";
      case 1:
        return pick(2) ? "true" : "false";
      case 2:
        return std::to_string(std::uniform_int_distribution<std::uint64_t>()(rng_));
      case 3:
        return std::to_string(std::uniform_int_distribution<std::int64_t>(INT64_MIN, -1)(rng_));
      case 4:
        return number();
      case 5:
        return string();
      case 6: {
        std::string out = "[";
        int n = pick(5);
        for (int i = 0; i < n; ++i)
          out += (i ? "," : "") + space() + value(depth + 1) + space();
        return out + "]";
      }
      default: {
        std::string out = "{";
        int n = pick(5);
        for (int i = 0; i < n; ++i) {
          out += (i ? "," : "") + space() + "\"k" + std::to_string(i) + string().substr(1) +
                 space() + ":" + value(depth + 1);
        }
        return out + space() + "}";
      }
    }
  }

 private:
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

  std::string space() {
    static const char* kSpaces[] = {"", " ", "\n", "\t", "\r\n  "};
    return kSpaces[pick(5)];
  }

  std::string number() {
    std::string out = pick(2) ? "-" : "";
    out += pick(3) ? std::to_string(pick(100000)) : "0";
    if (pick(2)) out += "." + std::to_string(pick(1000000));
    if (pick(2))
      out += std::string(pick(2) ? "e" : "E") + (pick(2) ? "-" : "+") + std::to_string(pick(300));
    if (out == "-0" || out == "0") out += ".5";
    return out;
  }

  std::string string() {
    static const char* kPieces[] = {
        "a",   "Zorvik",  "\\n",      "\\\"",         "\\\\",           "\\/",
        "\\t", "\\u00e9", "\xc3\xa9", "\xe2\x82\xac", "\\uD83D\\uDE00", "\xf0\x9f\x98\x80",
        " ",   "\\u0000"};
    std::string out = "\"";
    int n = pick(6);
    for (int i = 0; i < n; ++i)
      out += kPieces[pick(14)];
    return out + "\"";
  }

  std::mt19937 rng_;
};

void expect_same(const JsonValue& ours, const nlohmann::json& theirs, const std::string& where) {
  switch (ours.kind()) {
    case JsonValue::Kind::null:
      EXPECT_TRUE(theirs.is_null()) << where;
      break;
    case JsonValue::Kind::boolean:
      ASSERT_TRUE(theirs.is_boolean()) << where;
      EXPECT_EQ(ours.as_bool(), theirs.get<bool>()) << where;
      break;
    case JsonValue::Kind::unsigned_integer:
      ASSERT_TRUE(theirs.is_number_integer()) << where;
      EXPECT_EQ(ours.as_u64(), theirs.get<std::uint64_t>()) << where;
      break;
    case JsonValue::Kind::negative_integer:
      ASSERT_TRUE(theirs.is_number_integer()) << where;
      EXPECT_EQ(ours.as_i64(), theirs.get<std::int64_t>()) << where;
      break;
    case JsonValue::Kind::floating:
      ASSERT_TRUE(theirs.is_number_float()) << where;
      EXPECT_EQ(ours.as_f64(), theirs.get<double>()) << where;
      break;
    case JsonValue::Kind::string:
      ASSERT_TRUE(theirs.is_string()) << where;
      EXPECT_EQ(ours.as_string(), theirs.get<std::string>()) << where;
      break;
    case JsonValue::Kind::array:
      ASSERT_TRUE(theirs.is_array()) << where;
      ASSERT_EQ(ours.size(), theirs.size()) << where;
      for (std::size_t i = 0; i < ours.size(); ++i) {
        expect_same(ours.items()[i], theirs[i], where + "/" + std::to_string(i));
      }
      break;
    case JsonValue::Kind::object:
      ASSERT_TRUE(theirs.is_object()) << where;
      ASSERT_EQ(ours.size(), theirs.size()) << where;
      for (std::size_t i = 0; i < ours.size(); ++i) {
        const std::string& key = ours.keys()[i];
        ASSERT_TRUE(theirs.contains(key)) << where << "/" << key;
        expect_same(ours.items()[i], theirs.at(key), where + "/" + key);
      }
      break;
  }
}

TEST(JsonRoundTripTest, AgreesWithAnIndependentParserOnValidDocuments) {
  DocumentMaker maker(7);
  for (int i = 0; i < 2000; ++i) {
    std::string text = maker.value(0);
    auto ours = parse_json(text);
    ASSERT_TRUE(ours) << text << "\n" << ours.error().short_text();
    nlohmann::json theirs = nlohmann::json::parse(text);
    expect_same(*ours, theirs, text);
    // Our compact text reads back the same in both.
    JsonWriter w;
    write_json_value(w, *ours);
    std::string written = w.take();
    expect_same(*ours, nlohmann::json::parse(written), written);
    auto again = parse_json(written);
    ASSERT_TRUE(again) << written;
    EXPECT_EQ(*again, *ours) << written;
    if (HasFatalFailure()) return;
  }
}

}  // namespace
}  // namespace zk::base
