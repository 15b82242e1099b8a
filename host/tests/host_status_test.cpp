#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "zorvik/host/status.hpp"

namespace zorvik::host {
namespace {

std::string fixture(const char* name) {
  std::ifstream in(std::string(ZK_SOURCE_DIR) + "/host/tests/fixtures/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

HostStatus idle() {
  HostStatus status;
  status.device_name = "test-pc";
  status.otp = "abcdefghj";
  status.server_state = "disabled";
  return status;
}

std::string error_of(std::string_view text) {
  auto read = HostStatus::deserialize(text);
  if (read) return "(read)";
  std::string message = read.error().chained_text();
  return message.substr(0, message.find(" at line "));
}

TEST(HostStatus, IdleHostIsOneCompactLine) {
  const std::string expected = fixture("host_status_idle.json");
  ASSERT_FALSE(expected.empty());
  auto text = HostStatus::serialize(idle());
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, expected);
  auto back = HostStatus::deserialize(*text);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, idle());
}

TEST(HostStatus, BusyHostRoundTrips) {
  HostStatus status = idle();
  status.numeric_id = "123456789";
  status.server_url = "https://zorvik.example.org";
  status.server_state = "offline: connection refused";
  status.direct_port = 21420;
  status.direct_error = "port 21420 unavailable: address in use";
  status.unattended = true;
  status.sessions = {{std::numeric_limits<std::uint64_t>::max(), "Ana", "manage",
                      "direct from 10.0.0.2:5000, runs Zorvik 0.43.0 (protocol 18)", true},
                     {7, "Bo", "files", "via server (x), runs Zorvik 0.42.0", false}};
  status.control_questions = {{4294967295U, "Ana", true, false}};
  status.chat = {{1, 7, "Bo", "hello \"there\"\n", false, std::nullopt, false},
                 {2, 7, "Bo", "", true, std::filesystem::path("/tmp/chat pic.png"), true}};
  status.bar = true;
  status.clipboard_fixed = true;
  auto text = HostStatus::serialize(status);
  ASSERT_TRUE(text);
  EXPECT_EQ(text->find('\n'), std::string::npos);
  EXPECT_NE(text->find(R"("id":18446744073709551615,)"), std::string::npos);
  auto back = HostStatus::deserialize(*text);
  ASSERT_TRUE(back) << back.error().chained_text();
  EXPECT_EQ(*back, status);
}

TEST(HostStatus, ReadingTable) {
  const std::string nine = R"(["pc","abc",null,null,"disabled",null,null,false,[])";
  struct Case {
    std::string text;
    std::string error;
  };
  const std::vector<Case> cases = {
      {R"(["pc","abc"])", "invalid length 2, expected struct HostStatus with 13 elements"},
      {R"(["pc","abc",null,null,"disabled",null,null,false])",
       "invalid length 8, expected struct HostStatus with 13 elements"},
      {nine + "]", "(read)"},
      {nine + ",[],[],false,false]", "(read)"},
      {nine + ",[],[],false,false,1]", "trailing characters"},
      {R"({"device_name":"pc","otp":"a","server_state":"s","unattended":false,"sessions":[]})",
       "(read)"},
      {R"({"device_name":"pc","otp":"a","server_state":"s","unattended":false})",
       "missing field `sessions`"},
      {R"({"otp":"a","server_state":"s","sessions":[]})", "missing field `device_name`"},
      {R"({"device_name":"pc","otp":"a","server_state":"s","unattended":false,"sessions":[],)"
       R"("direct_port":70000})",
       "invalid value: integer `70000`, expected u16"},
      {R"({"device_name":"pc","otp":"a","server_state":"s","unattended":false,"sessions":[],)"
       R"("direct_port":null,"numeric_id":null})",
       "(read)"},
      {R"({"device_name":"pc","otp":"a","server_state":"s","unattended":false,"sessions":[],)"
       R"("bar":true,"bar":true})",
       "duplicate field `bar`"},
      {R"({"device_name":"pc","otp":"a","server_state":"s","unattended":false,"sessions":[],)"
       R"("control_questions":[{"id":4294967296,"peer":"a"}]})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"device_name":"pc","otp":"a","server_state":"s","unattended":false,"sessions":[],)"
       R"("chat":[{"seq":1,"session":2,"peer":"p"}]})",
       "missing field `text`"},
      {R"({"device_name":"pc","otp":"a","server_state":"s","unattended":false,)"
       R"("sessions":[[1,"p","view"]]})",
       "invalid length 3, expected struct SessionSummary with 5 elements"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(error_of(c.text), c.error) << c.text;
}

TEST(HostStatus, NestedRecordsTakeTheirDefaults) {
  auto read = HostStatus::deserialize(
      R"({"device_name":"pc","otp":"a","server_state":"s","unattended":false,)"
      R"("sessions":[{"id":3,"peer":"p","level":"owner","via":"v"}],)"
      R"("control_questions":[{"id":1,"peer":"q"}],)"
      R"("chat":[{"seq":1,"session":3,"peer":"p","text":"t"},[2,3,"p","u",true]]})");
  ASSERT_TRUE(read) << read.error().chained_text();
  EXPECT_FALSE(read->numeric_id || read->server_url || read->direct_port || read->direct_error);
  EXPECT_FALSE(read->bar || read->clipboard_fixed);
  ASSERT_EQ(read->sessions.size(), 1U);
  EXPECT_EQ(read->sessions[0].level, "owner");
  EXPECT_FALSE(read->sessions[0].clipboard);
  ASSERT_EQ(read->control_questions.size(), 1U);
  EXPECT_FALSE(read->control_questions[0].files || read->control_questions[0].clipboard);
  ASSERT_EQ(read->chat.size(), 2U);
  EXPECT_FALSE(read->chat[0].mine || read->chat[0].picture || read->chat[0].note);
  EXPECT_TRUE(read->chat[1].mine);
  EXPECT_FALSE(read->chat[1].picture);
}

// One picture whose path is not UTF-8 must not blank the status the session bar polls.
TEST(HostStatus, PicturePathWithoutUtf8FormIsWrittenWithReplacementCharacters) {
  HostStatus status = idle();
  status.chat = {{1, 1, "p", "t", false, std::filesystem::path("/tmp/\xFF.png"), false}};
  auto text = HostStatus::serialize(status);
  ASSERT_TRUE(text);
  EXPECT_NE(text->find("\"picture\":\"/tmp/\xEF\xBF\xBD.png\""), std::string::npos) << *text;
  auto back = HostStatus::deserialize(*text);
  ASSERT_TRUE(back) << back.error().chained_text();
  EXPECT_EQ(back->chat[0].picture, std::filesystem::path("/tmp/\xEF\xBF\xBD.png"));
}

}  // namespace
}  // namespace zorvik::host
