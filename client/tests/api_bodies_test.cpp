#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "fixture_text.hpp"
#include "zk/base/json.hpp"
#include "zk/client/api_requests.hpp"
#include "zk/client/api_responses.hpp"

namespace zk::client {
namespace {

using testing::fixture_text;

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

template <class T>
std::string written(const T& value) {
  auto text = zk::base::to_json(value);
  return text ? *text : "(failed: " + text.error().chained_text() + ")";
}

// "(read)", or the whole error text with its position.
template <class T>
std::string outcome(std::string_view body) {
  auto read = zk::base::from_json<T>(bytes_of(body));
  return read ? std::string("(read)") : read.error().chained_text();
}

AddThisDeviceRequest add_this(std::optional<std::int64_t> group) {
  return {"aWQ=", "bm9pc2U=", "pc", "Linux 6.1", group};
}

TEST(ApiBodies, RequestsMatchIndependentlyWrittenFixtures) {
  SessionLogUpload bare;
  bare.side = SessionLogSide::Host;
  bare.computer = "reception-pc";
  bare.peer = "Ana";
  bare.started_at = 1700000000;
  bare.ended_at = 1700000060;

  SessionLogUpload full;
  full.side = SessionLogSide::Controller;
  full.device_proof = DeviceProof{"dev-1", 1700000061, "c2ln"};
  full.computer = "desk";
  full.computer_id = "123456789012";
  full.peer = "reception-pc";
  full.started_at = 1700000000;
  full.ended_at = -1;
  full.events = {
      {1700000000, SessionLogKind::Start, "Ana", "connected to reception-pc (control)"},
      {1700000010, SessionLogKind::Picture, "Ana", "shot.png"},
      {1700000060, SessionLogKind::End, "", "the session ended"},
  };
  full.images = {{"shot.png", "iVBORw=="}};

  const EnrollRequest escapes{"tok", "aWQ=", "bm9pc2U=", "Zo\"e\\s\tpc\x01 Andr\xC3\xA9", "Linux"};

  struct Case {
    std::string text;
    const char* fixture;
  };
  const std::vector<Case> cases = {
      {written(bare), "session_log_upload_bare.json"},
      {written(full), "session_log_upload_full.json"},
      {written(add_this(std::nullopt)), "add_this_device_no_group.json"},
      {written(add_this(-5)), "add_this_device_group_minus5.json"},
      {written(AdhocRegisterRequest{"aWQ=", "bm9pc2U=", "pc", "Linux 6.1"}), "adhoc_register.json"},
      {written(escapes), "enroll_request_escapes.json"},
      {written(SessionRequest{"123456789012", "c3RhdGlj", true, std::nullopt}),
       "session_request_quick.json"},
      {written(SessionRequest{"123456789012", "c3RhdGlj", false, DeviceProof{"dev-1", 0, "c2ln"}}),
       "session_request_enrolled.json"},
  };
  for (const auto& c : cases) {
    const std::string expected = fixture_text(c.fixture);
    ASSERT_FALSE(expected.empty()) << c.fixture;
    EXPECT_EQ(c.text, expected) << c.fixture;
  }
  // The escapes spelled out: two-character escapes, a six-character one, the letter unescaped.
  EXPECT_NE(written(escapes).find(R"("hostname":"Zo\"e\\s\tpc\u0001 André")"), std::string::npos);
}

TEST(ApiBodies, ServerInfoDefaults) {
  auto info = zk::base::from_json<ServerInfo>(
      bytes_of(R"({"name":"Zorvik","version":"1.2","server_key":"a2V5","adhoc_enabled":false})"));
  ASSERT_TRUE(info) << info.error().chained_text();
  EXPECT_EQ(info->name, "Zorvik");
  EXPECT_FALSE(info->adhoc_enabled || info->needs_setup || info->signup_open);
  EXPECT_TRUE(info->password_signup);
  EXPECT_TRUE(info->oauth.empty() && info->features.empty() && info->dashboard_scripts.empty());
  EXPECT_FALSE(info->signup_notice);

  auto array = zk::base::from_json<ServerInfo>(bytes_of(R"(["Zorvik","1.2","a2V5",false])"));
  ASSERT_TRUE(array);
  EXPECT_EQ(*array, *info);

  auto full = zk::base::from_json<ServerInfo>(bytes_of(
      R"({"name":"n","version":"v","server_key":"k","adhoc_enabled":true,"needs_setup":true,)"
      R"("signup_open":true,"password_signup":false,"oauth":["github"],"signup_notice":null,)"
      R"("features":["a","b"],"dashboard_scripts":[],"later":{"x":[1,{"y":null}]}})"));
  ASSERT_TRUE(full) << full.error().chained_text();
  EXPECT_FALSE(full->password_signup);
  EXPECT_EQ(full->oauth, std::vector<std::string>{"github"});
  EXPECT_EQ(full->features.size(), 2U);
}

TEST(ApiBodies, ResponseReadingTable) {
  const std::string offer_tail =
      R"("device_noise_key":"bm9pc2U=","device_name":"pc","numeric_id":"1")";
  const std::string head = R"({"session_id":"s","relay_path":"/r",)";
  struct Case {
    std::string got;
    std::string expected;
  };
  const std::vector<Case> cases = {
      // ServerInfo.
      {outcome<ServerInfo>(R"({"name":"n","version":"v","server_key":"k"})"),
       "missing field `adhoc_enabled` at line 1 column 43"},
      {outcome<ServerInfo>(R"({"server_key":"k"})"), "missing field `name` at line 1 column 18"},
      {outcome<ServerInfo>(R"({"Name":"n","version":"v","server_key":"k","adhoc_enabled":true})"),
       "missing field `name` at line 1 column 64"},
      {outcome<ServerInfo>(
           R"({"name":"n","version":"v","server_key":"k","adhoc_enabled":true,"oauth":null})"),
       "invalid type: null, expected a sequence at line 1 column 76"},
      {outcome<ServerInfo>(
           R"({"name":"n","version":"v","server_key":"k","adhoc_enabled":true,"signup_notice":null})"),
       "(read)"},
      {outcome<ServerInfo>(R"({"name":"n","name":"n"})"),
       "duplicate field `name` at line 1 column 19"},
      {outcome<ServerInfo>(R"({"name":"n","version":"v","server_key":"k","adhoc_enabled":"true"})"),
       "invalid type: string \"true\", expected a boolean at line 1 column 65"},
      {outcome<ServerInfo>(R"({"name":"n","version":"v","server_key":"k","adhoc_enabled":null})"),
       "invalid type: null, expected a boolean at line 1 column 63"},
      {outcome<ServerInfo>(R"("n")"),
       "invalid type: string \"n\", expected struct ServerInfo at line 1 column 3"},
      {outcome<ServerInfo>(R"(["n","v","k"])"),
       "invalid length 3, expected struct ServerInfo with 11 elements at line 1 column 13"},
      {outcome<ServerInfo>(
           R"({"name":"n","version":"v","server_key":"k","adhoc_enabled":true} {})"),
       "trailing characters at line 1 column 66"},
      {outcome<ServerInfo>(R"({"name":"n","version":"v","server_key":"k","adhoc_enabled":true})"
                           "\r\n\t "),
       "(read)"},
      {outcome<ServerInfo>(R"({"x":{"y":[1,]},"name":"n"})"), "trailing comma at line 1 column 14"},
      {outcome<ServerInfo>("{\"name\":\"a\x01\"}"),
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 11"},
      {outcome<ServerInfo>("{\"name\":\"a\xFF\"}"),
       "invalid unicode code point at line 1 column 11"},
      // EnrollResponse.
      {outcome<EnrollResponse>(R"({"device_id":"d","numeric_id":"1","server_key":"k"})"), "(read)"},
      {outcome<EnrollResponse>(R"(["d","1"])"),
       "invalid length 2, expected struct EnrollResponse with 3 elements at line 1 column 9"},
      {outcome<EnrollResponse>(R"({"device_id":"d","server_key":"k"})"),
       "missing field `numeric_id` at line 1 column 34"},
      // SessionCreateResponse.
      {outcome<SessionCreateResponse>(head + offer_tail + "}"), "(read)"},
      {outcome<SessionCreateResponse>(head + R"("relay_url":null,"ticket":null,)" + offer_tail +
                                      "}"),
       "(read)"},
      {outcome<SessionCreateResponse>(
           R"({"session_id":"s","relay_path":"/r","device_name":"pc","numeric_id":"1"})"),
       "missing field `device_noise_key` at line 1 column 72"},
      {outcome<SessionCreateResponse>(R"(["s","/r"])"),
       "invalid length 3, expected struct SessionCreateResponse with 7 elements at line 1 column "
       "10"},
      {outcome<SessionCreateResponse>(R"(["s","/r",null,null,"bm9pc2U=","pc","1"])"), "(read)"},
      {outcome<SessionCreateResponse>(R"(["s","/r",null,null,"bm9pc2U=","pc","1",2])"),
       "trailing characters at line 1 column 41"},
      // SignedTicket inside it.
      {outcome<SessionCreateResponse>(head + R"("ticket":{"body":[1,2],"signature":[255,0]},)" +
                                      offer_tail + "}"),
       "(read)"},
      {outcome<SessionCreateResponse>(head + R"("ticket":{"body":[256],"signature":[]},)" +
                                      offer_tail + "}"),
       "invalid value: integer `256`, expected u8 at line 1 column 57"},
      {outcome<SessionCreateResponse>(head + R"("ticket":{"body":[-1],"signature":[]},)" +
                                      offer_tail + "}"),
       "invalid value: integer `-1`, expected u8 at line 1 column 56"},
      {outcome<SessionCreateResponse>(head + R"("ticket":{"body":[1.0],"signature":[]},)" +
                                      offer_tail + "}"),
       "invalid type: floating point `1.0`, expected u8 at line 1 column 57"},
      {outcome<SessionCreateResponse>(head + R"("ticket":{"body":["1"],"signature":[]},)" +
                                      offer_tail + "}"),
       "invalid type: string \"1\", expected u8 at line 1 column 57"},
      {outcome<SessionCreateResponse>(head + R"("ticket":{"body":"AQI=","signature":[]},)" +
                                      offer_tail + "}"),
       "invalid type: string \"AQI=\", expected a sequence at line 1 column 59"},
      {outcome<SessionCreateResponse>(head + R"("ticket":{"body":[1]},)" + offer_tail + "}"),
       "missing field `signature` at line 1 column 57"},
      {outcome<SessionCreateResponse>(head + R"("ticket":[[1]],)" + offer_tail + "}"),
       "invalid length 1, expected struct SignedTicket with 2 elements at line 1 column 50"},
      // Promo and PromoResponse.
      {outcome<PromoResponse>("{}"), "(read)"},
      {outcome<PromoResponse>("[]"), "(read)"},
      {outcome<PromoResponse>(R"({"items":[]})"), "(read)"},
      {outcome<PromoResponse>(R"({"items":null})"),
       "invalid type: null, expected a sequence at line 1 column 13"},
      {outcome<PromoResponse>(R"({"items":[{"text":"t"}]})"),
       "missing field `title` at line 1 column 22"},
      {outcome<PromoResponse>(R"({"items":[{"title":"t","url":5}]})"),
       "invalid type: integer `5`, expected a string at line 1 column 30"},
      {outcome<PromoResponse>(R"({"items":[["t","x",null,null,1]]})"),
       "trailing characters at line 1 column 30"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.got, c.expected);
}

TEST(ApiBodies, ResponsesKeepWhatTheyRead) {
  auto offer = zk::base::from_json<SessionCreateResponse>(bytes_of(
      R"({"ticket":{"signature":[255,0],"body":[3,250,0]},"relay_url":"wss://relay.example/x",)"
      R"("session_id":"s","relay_path":"/r","device_noise_key":"k","device_name":"pc",)"
      R"("numeric_id":"123"})"));
  ASSERT_TRUE(offer) << offer.error().chained_text();
  ASSERT_TRUE(offer->ticket);
  EXPECT_EQ(offer->ticket->body, (std::vector<std::uint8_t>{3, 250, 0}));
  EXPECT_EQ(offer->ticket->signature, (std::vector<std::uint8_t>{255, 0}));
  EXPECT_EQ(offer->relay_url, "wss://relay.example/x");
  // Written back, the byte strings stay arrays of numbers.
  EXPECT_NE(written(*offer).find(R"("ticket":{"body":[3,250,0],"signature":[255,0]})"),
            std::string::npos);

  auto promo = zk::base::from_json<PromoResponse>(
      bytes_of(R"({"items":[{"title":"New"},["Old","body","https://x","/i.png"]]})"));
  ASSERT_TRUE(promo);
  ASSERT_EQ(promo->items.size(), 2U);
  EXPECT_EQ(promo->items[0], (Promo{"New", "", std::nullopt, std::nullopt}));
  EXPECT_EQ(promo->items[1], (Promo{"Old", "body", "https://x", "/i.png"}));
}

TEST(ApiBodies, ErrorBodyAndKeptReply) {
  struct ErrorCase {
    std::string_view body;
    std::optional<std::string> message;
  };
  const ErrorCase errors[] = {
      {R"({"error":"device not found","code":4})", "device not found"},
      {R"({"error":""})", ""},
      {R"({"error":5})", std::nullopt},
      {R"({"message":"x"})", std::nullopt},
      {R"(["error"])", std::nullopt},
      {"<html>Bad Gateway</html>", std::nullopt},
      {"", std::nullopt},
      {R"({"error":"a"} x)", std::nullopt},
  };
  for (const auto& c : errors)
    EXPECT_EQ(api_error_message(bytes_of(c.body)), c.message) << c.body;

  struct KeptCase {
    std::string_view body;
    bool kept;
  };
  const KeptCase kept[] = {
      {R"({"kept":true})", true},   {R"({"other":1,"kept":true})", true},
      {R"({"kept":false})", false}, {R"({"kept":"true"})", false},
      {R"({"kept":1})", false},     {R"({})", false},
      {R"([true])", false},         {"", false},
      {"not json", false},          {R"({"kept":true)", false},
  };
  for (const auto& c : kept)
    EXPECT_EQ(session_log_kept(bytes_of(c.body)), c.kept) << c.body;
}

}  // namespace
}  // namespace zk::client
