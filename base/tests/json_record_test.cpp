// Records, enums and variants as the declarations in json.hpp describe them.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <boost/describe.hpp>

#include "zk/base/json.hpp"

namespace zk::base {

enum class Quality { Speed, Balanced, Quality };
BOOST_DESCRIBE_ENUM(Quality, Speed, Balanced, Quality)

enum class Choice { Person, Always, Never };
BOOST_DESCRIBE_ENUM(Choice, Person, Always, Never)
template <>
struct JsonEnum<Choice> {
  static constexpr std::string_view kName = "Choice";
  static constexpr JsonRename kRename = JsonRename::snake_case;
  static constexpr std::string_view kTag = "";
};

enum class Pair { Left, Right };
BOOST_DESCRIBE_ENUM(Pair, Left, Right)

namespace {

// Required, defaulted (with a computed default) and optional fields.
struct Settings {
  static constexpr std::string_view kName = "Settings";
  std::string device_name;
  std::string keys;
  std::optional<std::string> unattended_key;
  std::uint16_t direct_port = 21420;
  Quality quality = Quality::Balanced;
  std::map<std::string, std::uint32_t> last;
  static constexpr JsonField json_field(std::string_view key) {
    return key == "keys" ? JsonField::required : JsonField::defaulted;
  }
  static void json_fill_absent(Settings& s, std::string_view key) {
    if (key == "device_name") s.device_name = "host-name";
  }
};
BOOST_DESCRIBE_STRUCT(Settings, (), (device_name, keys, unattended_key, direct_port, quality, last))

// Without json_field: plain fields required, optional fields optional.
struct Status {
  static constexpr std::string_view kName = "Status";
  std::string device_name;
  std::string otp;
  std::optional<std::string> numeric_id;
  bool unattended = false;
};
BOOST_DESCRIBE_STRUCT(Status, (), (device_name, otp, numeric_id, unattended))

struct Renamed {
  static constexpr std::string_view kName = "Renamed";
  std::string default_;
  std::string other;
  static constexpr std::string_view json_key(std::string_view field) {
    return field == "other" ? "x-other" : field == "default_" ? "default" : field;
  }
};
BOOST_DESCRIBE_STRUCT(Renamed, (), (default_, other))

std::string error_of(auto result) {
  return result ? std::string("no error") : result.error().short_text();
}

TEST(JsonRecordTest, ObjectFormDefaultsRequiredAndOptional) {
  auto s = from_json<Settings>(R"({"keys":"k","direct_port":1})");
  ASSERT_TRUE(s) << s.error().short_text();
  EXPECT_EQ(s->device_name, "host-name");
  EXPECT_EQ(s->keys, "k");
  EXPECT_EQ(s->unattended_key, std::nullopt);
  EXPECT_EQ(s->direct_port, 1);
  EXPECT_EQ(s->quality, Quality::Balanced);

  auto given = from_json<Settings>(R"({"device_name":"pc","keys":"k","unattended_key":null})");
  ASSERT_TRUE(given);
  EXPECT_EQ(given->device_name, "pc");

  EXPECT_EQ(error_of(from_json<Settings>("{}")), "missing field `keys` at line 1 column 2");
  EXPECT_EQ(error_of(from_json<Settings>(R"({"keys":"k","direct_port":null})")),
            "invalid type: null, expected u16 at line 1 column 30");
  // A key spelt in another case names no field.
  EXPECT_EQ(error_of(from_json<Settings>(R"({"Keys":"k"})")),
            "missing field `keys` at line 1 column 12");
  // The first missing field in declaration order is named, whatever the document order.
  EXPECT_EQ(error_of(from_json<Status>(R"({"numeric_id":null})")),
            "missing field `device_name` at line 1 column 19");
  EXPECT_EQ(error_of(from_json<Status>(R"({"device_name":"a"})")),
            "missing field `otp` at line 1 column 19");
  auto status = from_json<Status>(R"({"otp":"1","device_name":"a","unattended":true})");
  ASSERT_TRUE(status);
  EXPECT_EQ(status->numeric_id, std::nullopt);
}

TEST(JsonRecordTest, ArrayForm) {
  auto s = from_json<Settings>(R"(["pc","k"])");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->device_name, "pc");
  EXPECT_EQ(s->direct_port, 21420);
  EXPECT_EQ(error_of(from_json<Settings>(R"(["pc"])")),
            "invalid length 1, expected struct Settings with 6 elements at line 1 column 6");
  EXPECT_EQ(error_of(from_json<Settings>(R"(["pc","k",null,1,"Speed",{},1])")),
            "trailing characters at line 1 column 29");
  // An optional field without a default must be given, as null when absent.
  EXPECT_EQ(error_of(from_json<Status>(R"(["a","b"])")),
            "invalid length 2, expected struct Status with 4 elements at line 1 column 9");
  auto status = from_json<Status>(R"(["a","b",null,true])");
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->unattended);
}

TEST(JsonRecordTest, DuplicatesOfKnownKeysFailUnknownOnesDoNot) {
  EXPECT_EQ(error_of(from_json<Settings>(R"({"keys":null,"keys":null})")),
            "invalid type: null, expected a string at line 1 column 12");
  EXPECT_EQ(error_of(from_json<Settings>(R"({"keys":"a","keys":"a"})")),
            "duplicate field `keys` at line 1 column 19");
  EXPECT_TRUE(from_json<Settings>(R"({"x":1,"keys":"a","x":2})"));
  // Inside a map a repeated key keeps the later entry.
  auto s = from_json<Settings>(R"({"keys":"a","last":{"b":1,"a":2,"b":3}})");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->last, (std::map<std::string, std::uint32_t>{{"a", 2}, {"b", 3}}));
}

TEST(JsonRecordTest, RoundTripWritesEveryKeyInOrder) {
  Settings s;
  s.device_name = "pc";
  s.keys = "k";
  s.last = {{"a", 1}};
  auto text = to_json(s).value();
  EXPECT_EQ(text, R"({"device_name":"pc","keys":"k","unattended_key":null,"direct_port":21420,)"
                  R"("quality":"Balanced","last":{"a":1}})");
  auto back = from_json<Settings>(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(to_json(*back).value(), text);
}

TEST(JsonRecordTest, RenamedKeys) {
  auto r = from_json<Renamed>(R"({"default":"d","x-other":"o"})");
  ASSERT_TRUE(r) << r.error().short_text();
  EXPECT_EQ(r->default_, "d");
  EXPECT_EQ(to_json(*r).value(), R"({"default":"d","x-other":"o"})");
}

TEST(JsonRecordTest, UnitEnums) {
  struct Case {
    const char* text;
    const char* result;
  };
  const Case cases[] = {
      {R"("Balanced")", "Balanced"},
      {R"({"Quality":null})", "Quality"},
      {R"( { "Speed" : null } )", "Speed"},
      {R"("balanced")",
       "unknown variant `balanced`, expected one of `Speed`, `Balanced`, `Quality` at line 1 "
       "column 10"},
      {R"({"Quality":true})", "invalid type: boolean `true`, expected unit at line 1 column 15"},
      {R"({"Quality":null,"Speed":null})", "expected value at line 1 column 15"},
      {R"({})", "expected value at line 1 column 2"},
      {R"({1:null})", "key must be a string at line 1 column 2"},
      {R"({"Speed" null})", "expected `:` at line 1 column 10"},
      {"3", "expected value at line 1 column 1"},
      {"null", "expected value at line 1 column 1"},
      {"[]", "expected value at line 1 column 1"},
      {"", "EOF while parsing a value at line 1 column 0"},
  };
  for (const auto& c : cases) {
    auto q = from_json<Quality>(c.text);
    std::string got =
        q ? std::string(
                json_detail::unit_enum_info<Quality>().names[json_detail::enumerator_index(*q)])
          : q.error().short_text();
    EXPECT_EQ(got, c.result) << c.text;
  }
  EXPECT_EQ(error_of(from_json<Pair>(R"("Up")")),
            "unknown variant `Up`, expected `Left` or `Right` at line 1 column 4");
  EXPECT_EQ(to_json(Choice::Always).value(), R"("always")");
  EXPECT_EQ(from_json<Choice>(R"("never")").value(), Choice::Never);
  EXPECT_EQ(error_of(from_json<Choice>(R"("Never")")),
            "unknown variant `Never`, expected one of `person`, `always`, `never` at line 1 "
            "column 7");
}

// An externally tagged enumeration with every shape of variant.
struct Clear {
  static constexpr std::string_view kName = "Clear";
};
BOOST_DESCRIBE_STRUCT(Clear, (), ())
struct Erase {
  static constexpr std::string_view kName = "Erase";
  static constexpr bool kNewtype = true;
  std::vector<std::uint64_t> ids;
};
BOOST_DESCRIBE_STRUCT(Erase, (), (ids))
struct Pointer {
  static constexpr std::string_view kName = "Pointer";
  std::uint64_t id = 0;
  std::optional<std::array<float, 2>> at;
};
BOOST_DESCRIBE_STRUCT(Pointer, (), (id, at))
struct Move {
  static constexpr std::string_view kName = "Move";
  static constexpr bool kTuple = true;
  float x = 0;
  float y = 0;
};
BOOST_DESCRIBE_STRUCT(Move, (), (x, y))
using Draw = std::variant<Clear, Erase, Pointer, Move>;

}  // namespace

template <>
struct JsonEnum<Draw> {
  static constexpr std::string_view kName = "Draw";
  static constexpr JsonRename kRename = JsonRename::none;
  static constexpr std::string_view kTag = "";
};

namespace {

TEST(JsonRecordTest, ExternallyTaggedVariants) {
  EXPECT_EQ(to_json(Draw{Clear{}}).value(), R"("Clear")");
  EXPECT_EQ(to_json(Draw{Erase{{1, 18446744073709551615u}}}).value(),
            R"({"Erase":[1,18446744073709551615]})");
  EXPECT_EQ(to_json(Draw{Pointer{7, std::array<float, 2>{0.5f, 1.0f}}}).value(),
            R"({"Pointer":{"id":7,"at":[0.5,1.0]}})");
  EXPECT_EQ(to_json(Draw{Move{1.5f, -2.0f}}).value(), R"({"Move":[1.5,-2.0]})");

  for (const char* text :
       {R"("Clear")", R"({"Clear":null})", R"({"Erase":[1,2]})",
        R"({"Pointer":{"id":7,"at":null}})", R"({"Pointer":[7,[1,2]]})", R"({"Move":[1,2]})"}) {
    auto d = from_json<Draw>(text);
    EXPECT_TRUE(d) << text << ": " << d.error().short_text();
  }
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {R"("Erase")", "invalid type: unit variant, expected newtype variant at line 1 column 7"},
      {R"("Pointer")", "invalid type: unit variant, expected struct variant at line 1 column 9"},
      {R"("Move")", "invalid type: unit variant, expected tuple variant at line 1 column 6"},
      {R"({"Pointer":{"at":null}})", "missing field `id` at line 1 column 22"},
      {R"({"Pointer":[7]})",
       "invalid length 1, expected struct variant Draw::Pointer with 2 elements at line 1 "
       "column 14"},
      {R"({"Pointer":5})",
       "invalid type: integer `5`, expected struct variant Draw::Pointer at line 1 column 12"},
      {R"({"Pointer":{"id":1,"at":[1]}})",
       "invalid length 1, expected an array of length 2 at line 1 column 27"},
      {R"({"Pointer":{"id":1,"at":[1,2,3]}})", "trailing characters at line 1 column 30"},
      {R"({"Move":[1]})",
       "invalid length 1, expected tuple variant Draw::Move with 2 elements at line 1 column 11"},
      {R"("Wipe")",
       "unknown variant `Wipe`, expected one of `Clear`, `Erase`, `Pointer`, `Move` at line 1 "
       "column 6"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(error_of(from_json<Draw>(c.text)), c.message) << c.text;
}

// An internally tagged enumeration, tag "t", with a catch-all and a flattened record.
struct Policy {
  static constexpr std::string_view kName = "Policy";
  bool allow = false;
  bool files = true;
  static constexpr JsonField json_field(std::string_view) { return JsonField::defaulted; }
};
BOOST_DESCRIBE_STRUCT(Policy, (), (allow, files))

struct Challenge {
  static constexpr std::string_view kName = "Challenge";
  std::string nonce;
  std::optional<std::string> relay;
};
BOOST_DESCRIBE_STRUCT(Challenge, (), (nonce, relay))
struct Pong {
  static constexpr std::string_view kName = "Pong";
};
BOOST_DESCRIBE_STRUCT(Pong, (), ())
struct PolicyUpdate {
  static constexpr std::string_view kName = "Policy";
  static constexpr bool kNewtype = true;
  zk::base::Policy policy;
};
BOOST_DESCRIBE_STRUCT(PolicyUpdate, (), (policy))
struct SessionOffer {
  static constexpr std::string_view kName = "SessionOffer";
  std::string session_id;
};
BOOST_DESCRIBE_STRUCT(SessionOffer, (), (session_id))
struct Unknown {
  static constexpr std::string_view kName = "Unknown";
  static constexpr bool kJsonOther = true;
};
BOOST_DESCRIBE_STRUCT(Unknown, (), ())
using ToDevice = std::variant<Challenge, Pong, PolicyUpdate, SessionOffer, Unknown>;

}  // namespace

template <>
struct JsonEnum<ToDevice> {
  static constexpr std::string_view kName = "ServerToDevice";
  static constexpr JsonRename kRename = JsonRename::snake_case;
  static constexpr std::string_view kTag = "t";
};

namespace {

TEST(JsonRecordTest, InternallyTaggedVariants) {
  EXPECT_EQ(to_json(ToDevice{Challenge{"n", std::nullopt}}).value(),
            R"({"t":"challenge","nonce":"n","relay":null})");
  EXPECT_EQ(to_json(ToDevice{Pong{}}).value(), R"({"t":"pong"})");
  EXPECT_EQ(to_json(ToDevice{PolicyUpdate{{true, false}}}).value(),
            R"({"t":"policy","allow":true,"files":false})");
  EXPECT_EQ(to_json(ToDevice{SessionOffer{"s"}}).value(),
            R"({"t":"session_offer","session_id":"s"})");

  auto late_tag = from_json<ToDevice>(R"({"nonce":"n","x":[[{}]],"t":"challenge"})");
  ASSERT_TRUE(late_tag) << late_tag.error().short_text();
  EXPECT_EQ(std::get<Challenge>(*late_tag).nonce, "n");
  auto policy = from_json<ToDevice>(R"({"t":"policy","allow":true})");
  ASSERT_TRUE(policy);
  EXPECT_TRUE(std::get<PolicyUpdate>(*policy).policy.allow);
  EXPECT_TRUE(std::get<PolicyUpdate>(*policy).policy.files);
  for (const char* text : {R"({"t":"Pong"})", R"({"t":""})", R"({"t":"hello","x":1})"}) {
    auto other = from_json<ToDevice>(text);
    ASSERT_TRUE(other) << text;
    EXPECT_TRUE(std::holds_alternative<Unknown>(*other)) << text;
  }
  auto array = from_json<ToDevice>(R"(["challenge","n",null])");
  ASSERT_TRUE(array);
  EXPECT_EQ(std::get<Challenge>(*array).nonce, "n");

  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"7",
       "invalid type: integer `7`, expected internally tagged enum ServerToDevice at line 1 "
       "column 1"},
      {R"({"nonce":"n"})", "missing field `t` at line 1 column 13"},
      {R"({"t":"pong","t":"pong"})", "duplicate field `t` at line 1 column 16"},
      {R"({"t":1})", "invalid type: integer `1`, expected variant identifier at line 1 column 6"},
      {"[]", "missing field `t` at line 1 column 2"},
      // Errors found in the buffered members carry no position.
      {R"({"t":"challenge"})", "missing field `nonce`"},
      {R"({"t":"challenge","nonce":"a","nonce":"b"})", "duplicate field `nonce`"},
      {R"({"t":"challenge","nonce":5})", "invalid type: integer `5`, expected a string"},
      {R"(["challenge"])",
       "invalid length 0, expected struct variant ServerToDevice::Challenge with 2 elements"},
      {R"(["challenge","n",null,1])", "invalid length 3, expected 2 elements in sequence"},
      {R"(["pong",1])", "invalid length 1, expected 0 elements in sequence"},
      {R"({"t":"policy","allow":1})", "invalid type: integer `1`, expected a boolean"},
      {R"(["policy",true,false,true])", "invalid length 3, expected 2 elements in sequence"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error_of(from_json<ToDevice>(c.text)), c.message) << c.text;
  }
}

}  // namespace
}  // namespace zk::base
