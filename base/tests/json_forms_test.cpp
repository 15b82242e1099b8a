// Points, records that also stand alone inside a variant, array forms with defaults in the middle,
// and paths written for texts that must not fail.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <boost/describe.hpp>

#include "zk/base/json.hpp"

namespace zk::base {
namespace {

struct Stroke {
  static constexpr std::string_view kName = "Stroke";
  static constexpr bool kOwnRecord = true;
  std::uint64_t id = 0;
  std::vector<std::pair<float, float>> points;
  std::optional<std::pair<float, float>> at;
};
BOOST_DESCRIBE_STRUCT(Stroke, (), (id, points, at))

struct Wipe {
  static constexpr std::string_view kName = "Wipe";
};
BOOST_DESCRIBE_STRUCT(Wipe, (), ())

using Op = std::variant<Stroke, Wipe>;

// A defaulted field before a required one, as in a session offer.
struct Offer {
  static constexpr std::string_view kName = "Offer";
  static constexpr JsonField json_field(std::string_view key) {
    return key == "relay_url" ? JsonField::defaulted : JsonField::required;
  }
  std::string session_id;
  std::optional<std::string> relay_url;
  std::string auth;
};
BOOST_DESCRIBE_STRUCT(Offer, (), (session_id, relay_url, auth))

struct Folder {
  static constexpr std::string_view kName = "Folder";
  std::optional<std::filesystem::path> path;
};
BOOST_DESCRIBE_STRUCT(Folder, (), (path))

}  // namespace

template <>
struct JsonEnum<Op> {
  static constexpr std::string_view kName = "Op";
  static constexpr JsonRename kRename = JsonRename::none;
  static constexpr std::string_view kTag = "";
};

namespace {

std::string outcome(const auto& result) {
  return result ? std::string("(read)") : result.error().short_text();
}

TEST(JsonFormsTest, PointsAreArraysOfTwoNumbers) {
  Stroke stroke{7, {{0.5f, 1.0f}, {0.25f, 0.0f}}, std::nullopt};
  EXPECT_EQ(to_json(stroke).value(), R"({"id":7,"points":[[0.5,1.0],[0.25,0.0]],"at":null})");
  auto back = from_json<Stroke>(R"({"id":7,"points":[[0.5,1],[0.25,0]],"at":[1,2]})");
  ASSERT_TRUE(back) << outcome(back);
  EXPECT_EQ(back->points, stroke.points);
  EXPECT_EQ(back->at, std::make_pair(1.0f, 2.0f));

  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {R"({"id":1,"points":[[]],"at":null})",
       "invalid length 0, expected an array of length 2 at line 1 column 20"},
      {R"({"id":1,"points":[[1]],"at":null})",
       "invalid length 1, expected an array of length 2 at line 1 column 21"},
      {R"({"id":1,"points":[[1,2,3]],"at":null})", "trailing characters at line 1 column 24"},
      {R"({"id":1,"points":[[1,null]],"at":null})",
       "invalid type: null, expected f32 at line 1 column 25"},
      {R"({"id":1,"points":[5],"at":null})",
       "invalid type: integer `5`, expected an array of length 2 at line 1 column 19"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(outcome(from_json<Stroke>(c.text)), c.message) << c.text;
}

TEST(JsonFormsTest, OwnRecordAlternativeIsANewtypeNamedAfterItself) {
  EXPECT_EQ(to_json(Op{Stroke{1, {}, std::nullopt}}).value(),
            R"({"Stroke":{"id":1,"points":[],"at":null}})");
  EXPECT_EQ(outcome(from_json<Op>(R"({"Stroke":[1,[],null]})")), "(read)");
  EXPECT_EQ(outcome(from_json<Op>(R"({"Stroke":[1,[]]})")),
            "invalid length 2, expected struct Stroke with 3 elements at line 1 column 16");
  EXPECT_EQ(outcome(from_json<Op>(R"({"Stroke":{"points":[]}})")),
            "missing field `id` at line 1 column 23");
  EXPECT_EQ(outcome(from_json<Op>(R"("Stroke")")),
            "invalid type: unit variant, expected newtype variant at line 1 column 8");
}

TEST(JsonFormsTest, ShortArrayNamesTheMissingFieldsPlace) {
  EXPECT_EQ(outcome(from_json<Offer>(R"(["s"])")),
            "invalid length 2, expected struct Offer with 3 elements at line 1 column 5");
  EXPECT_EQ(outcome(from_json<Offer>(R"([])")),
            "invalid length 0, expected struct Offer with 3 elements at line 1 column 2");
  auto given = from_json<Offer>(R"(["s",null,"ticket"])");
  ASSERT_TRUE(given);
  EXPECT_EQ(given->auth, "ticket");
}

TEST(JsonFormsTest, LossyPathsReplaceBadBytesInsteadOfFailing) {
  const Folder odd{std::filesystem::path("/tmp/\xFF\xFE.d")};
  EXPECT_FALSE(to_json(odd));
  EXPECT_EQ(to_json_lossy_paths(odd), "{\"path\":\"/tmp/\xEF\xBF\xBD\xEF\xBF\xBD.d\"}");
  EXPECT_EQ(to_json_lossy_paths(Folder{std::filesystem::path("/tmp/caf\xC3\xA9")}),
            "{\"path\":\"/tmp/caf\xC3\xA9\"}");
  EXPECT_EQ(to_json_lossy_paths(Folder{}), R"({"path":null})");
}

}  // namespace
}  // namespace zk::base
