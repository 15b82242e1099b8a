#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "zorvik/host/agent/messages.hpp"

namespace zorvik::host::agent {
namespace {

std::string fixture(const char* name) {
  const std::string path = std::string(ZK_SOURCE_DIR) + "/host/tests/fixtures/" + name;
  std::ifstream in(path, std::ios::binary);
  if (!in) ADD_FAILURE() << "The fixture " << path << " cannot be read: the file is missing.";
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// "(read)", or the whole error text (with its position when it has one).
std::string outcome(std::string_view text) {
  auto read = read_server_message(text);
  return read ? std::string("(read)") : read.error().chained_text();
}

template <class T>
T read_as(std::string_view text) {
  auto read = read_server_message(text);
  EXPECT_TRUE(read) << text << ": " << (read ? "" : read.error().chained_text());
  if (!read || !std::holds_alternative<T>(*read)) {
    ADD_FAILURE() << text << " read as another message";
    return T{};
  }
  return std::get<T>(*read);
}

TEST(AgentMessages, WrittenAsIndependentFixtures) {
  zk::proto::SystemSummary system{"reception",
                                  "Linux",
                                  "Debian GNU/Linux 12 (bookworm)",
                                  "6.1.0-18-amd64",
                                  "x86_64",
                                  "Intel(R) Core(TM) i5 \"vPro\"",
                                  8,
                                  15923,
                                  4211,
                                  18446744073709551615ULL,
                                  "zo\xC3\xAB"};
  struct Case {
    DeviceToServer message;
    const char* fixture;
  };
  const std::vector<Case> cases = {
      {to_server::Ping{}, "agent_ping.json"},
      {to_server::Hello{"dev-7", "bm9uY2U=", "0.43.0"}, "agent_hello.json"},
      {to_server::Info{system,
                       std::nullopt,
                       zk::proto::DeviceKind::Desktop,
                       std::nullopt,
                       {"192.168.1.20", "fe80::1"}},
       "agent_info_no_port.json"},
      {to_server::SessionReject{"s-42", "this computer only takes restart and shut down"},
       "agent_session_reject.json"},
  };
  for (const auto& c : cases) {
    const std::string expected = fixture(c.fixture);
    ASSERT_FALSE(expected.empty()) << c.fixture;
    EXPECT_EQ(device_message_text(c.message), expected) << c.fixture;
  }
  EXPECT_EQ(device_message_text(to_server::Auth{"c2ln"}), R"({"t":"auth","signature":"c2ln"})");
  EXPECT_EQ(device_message_text(to_server::Unknown{}), R"({"t":"unknown"})");
  const std::string with_port = device_message_text(
      to_server::Info{zk::proto::SystemSummary{}, 21420, zk::proto::DeviceKind::Power, "ab12", {}});
  EXPECT_NE(with_port.find(R"("p2p_port":21420,"kind":"power","machine":"ab12","addresses":[])"),
            std::string::npos)
      << with_port;
}

TEST(AgentMessages, ReadsEveryKind) {
  EXPECT_EQ(
      read_as<to_device::Challenge>(R"({"nonce":"a","server_signature":"b","t":"challenge"})"),
      (to_device::Challenge{"a", "b"}));
  EXPECT_EQ(read_as<to_device::Challenge>(R"(["challenge","a","b"])"),
            (to_device::Challenge{"a", "b"}));
  EXPECT_EQ(read_as<to_device::Challenge>(R"({"\u0074":"challenge","nonce":"a",)"
                                          R"("server_signature":"b","server_Signature":5})"),
            (to_device::Challenge{"a", "b"}));

  for (const char* text :
       {R"({"t":"welcome","numeric_id":"12","name":"n","policy":null})",
        R"({"t":"welcome","numeric_id":"12","name":"n"})", R"(["welcome","12","n"])"}) {
    EXPECT_EQ(read_as<to_device::Welcome>(text), (to_device::Welcome{"12", "n", std::nullopt}))
        << text;
  }
  auto welcome = read_as<to_device::Welcome>(
      R"({"t":"welcome","numeric_id":"12","name":"n","policy":{"allow_leave":true}})");
  ASSERT_TRUE(welcome.policy);
  EXPECT_TRUE(welcome.policy->allow_leave);
  EXPECT_TRUE(welcome.policy->allow_files);

  auto offer = read_as<to_device::SessionOffer>(
      R"({"t":"session_offer","session_id":"s","relay_path":"/r","auth":"ticket","user":"u"})");
  EXPECT_EQ(offer, (to_device::SessionOffer{"s", "/r", std::nullopt, AuthKind::Ticket, "u"}));
  EXPECT_EQ(read_as<to_device::SessionOffer>(
                R"({"t":"session_offer","session_id":"s","relay_path":"/r","relay_url":null,)"
                R"("auth":{"password":null},"user":"u"})"),
            (to_device::SessionOffer{"s", "/r", std::nullopt, AuthKind::Password, "u"}));
  EXPECT_EQ(read_as<to_device::SessionOffer>(
                R"(["session_offer","s","/r","wss://relay/x",{"password":{}},"u"])"),
            (to_device::SessionOffer{"s", "/r", "wss://relay/x", AuthKind::Password, "u"}));

  EXPECT_EQ(read_as<to_device::Error>(R"({"t":"error","message":""})").message, "");
  EXPECT_EQ(read_as<to_device::Power>(R"({"t":"power","restart":true,"by":"admin"})"),
            (to_device::Power{true, "admin"}));

  for (const char* text : {R"({"t":"pong"})", R"({"t":"pong","n":1})", R"(["pong"])"})
    read_as<to_device::Pong>(text);
  for (const char* text : {R"({"t":"Pong"})", R"({"t":""})", R"({"t":"hello"})",
                           R"({"t":"info","system":5})", R"(["later"])"}) {
    read_as<to_device::Unknown>(text);
  }

  // A policy message's keys stand beside "t".
  EXPECT_EQ(read_as<to_device::Policy>(R"({"t":"policy"})").policy, settings::DevicePolicy{});
  auto leave = read_as<to_device::Policy>(R"({"t":"policy","allow_leave":true,"x":[1,2]})");
  EXPECT_TRUE(leave.policy.allow_leave);
  EXPECT_EQ(read_as<to_device::Policy>(R"({"t":"policy","policy":{"allow_leave":true}})").policy,
            settings::DevicePolicy{});
  EXPECT_TRUE(read_as<to_device::Policy>(R"(["policy",true,false])").policy.allow_password);
}

TEST(AgentMessages, ReadingTable) {
  std::string deep = R"({"t":"pong","x":)";
  for (int i = 0; i < 126; ++i)
    deep += "[";
  std::string deep_end;
  for (int i = 0; i < 126; ++i)
    deep_end += "]";
  const std::string deep_ok = deep + deep_end + "}";
  const std::string too_deep = deep + "[" + "]" + deep_end + "}";
  struct Case {
    std::string text;
    std::string error;
  };
  const std::vector<Case> cases = {
      // The message as a whole: errors with their position.
      {"7",
       "invalid type: integer `7`, expected internally tagged enum ServerToDevice at line 1 "
       "column 1"},
      {R"("challenge")",
       "invalid type: string \"challenge\", expected internally tagged enum ServerToDevice at line "
       "1 column 11"},
      {"{}", "missing field `t` at line 1 column 2"},
      {"[]", "missing field `t` at line 1 column 2"},
      {R"({"t":"pong","t":"pong"})", "duplicate field `t` at line 1 column 16"},
      {R"({"t":5})", "invalid type: integer `5`, expected variant identifier at line 1 column 6"},
      {R"([5])", "invalid type: integer `5`, expected variant identifier at line 1 column 2"},
      {R"({"t":"pong"} x)", "trailing characters at line 1 column 14"},
      {R"({"t":"pong")", "EOF while parsing an object at line 1 column 11"},
      {deep_ok, "(read)"},
      {too_deep, "recursion limit exceeded at line 1 column 143"},
      // The fields: no position.
      {R"({"t":"challenge"})", "missing field `nonce`"},
      {R"({"t":"challenge","nonce":"a"})", "missing field `server_signature`"},
      {R"({"t":"challenge","nonce":"a","nonce":"a","server_signature":"b"})",
       "duplicate field `nonce`"},
      {R"(["challenge","a"])",
       "invalid length 1, expected struct variant ServerToDevice::Challenge with 2 elements"},
      {R"(["challenge","a","b","c"])", "invalid length 3, expected 2 elements in sequence"},
      {R"(["error"])",
       "invalid length 0, expected struct variant ServerToDevice::Error with 1 element"},
      {R"(["error","m","x"])", "invalid length 2, expected 1 element in sequence"},
      {R"(["pong",1])", "invalid length 1, expected 0 elements in sequence"},
      {R"(["later",1,2])", "invalid length 2, expected 0 elements in sequence"},
      {R"({"t":"welcome","numeric_id":42,"name":"n"})",
       "invalid type: integer `42`, expected a string"},
      {R"(["welcome","12"])",
       "invalid length 1, expected struct variant ServerToDevice::Welcome with 3 elements"},
      {R"({"t":"welcome","numeric_id":"1","name":"n","policy":5})",
       "invalid type: integer `5`, expected struct DevicePolicy"},
      {R"({"t":"session_offer","session_id":"s","relay_path":"/r","auth":"Ticket","user":"u"})",
       "unknown variant `Ticket`, expected `ticket` or `password`"},
      {R"({"t":"session_offer","session_id":"s","relay_path":"/r","auth":{},"user":"u"})",
       "invalid value: map, expected map with a single key"},
      {R"({"t":"session_offer","session_id":"s","relay_path":"/r",)"
       R"("auth":{"ticket":null,"password":null},"user":"u"})",
       "invalid value: map, expected map with a single key"},
      {R"({"t":"session_offer","session_id":"s","relay_path":"/r","auth":1,"user":"u"})",
       "invalid type: integer `1`, expected string or map"},
      {R"({"t":"session_offer","session_id":"s","relay_path":"/r","auth":null,"user":"u"})",
       "invalid type: null, expected string or map"},
      {R"({"t":"session_offer","session_id":"s","relay_path":"/r","auth":{"ticket":1},)"
       R"("user":"u"})",
       "invalid type: integer `1`, expected unit"},
      {R"(["session_offer","s","/r"])",
       "invalid length 3, expected struct variant ServerToDevice::SessionOffer with 5 elements"},
      {R"({"t":"power","restart":"true","by":"admin"})",
       "invalid type: string \"true\", expected a boolean"},
      {R"({"t":"power","restart":1,"by":"admin"})",
       "invalid type: integer `1`, expected a boolean"},
      {R"({"t":"power","restart":1.5,"by":"admin"})",
       "invalid type: floating point `1.5`, expected a boolean"},
      {R"({"t":"power","by":"admin"})", "missing field `restart`"},
      {R"(["power",true])",
       "invalid length 1, expected struct variant ServerToDevice::Power with 2 elements"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(outcome(c.text), c.error) << c.text;
}

// The two policy readers: the text reader of the settings file and the control link, and the
// content reader of agent messages.
TEST(AgentMessages, PolicyReadersDiffer) {
  auto text_error = [](std::string_view text) {
    auto read = zk::base::from_json<settings::DevicePolicy>(text);
    return read ? std::string("(read)") : read.error().chained_text();
  };
  auto agent_error = [](std::string_view policy) {
    return outcome(std::string(R"({"t":"welcome","numeric_id":"1","name":"n","policy":)") +
                   std::string(policy) + "}");
  };
  struct Case {
    const char* policy;
    std::string text_reader;
    std::string content_reader;
  };
  const std::vector<Case> cases = {
      {"{}", "(read)", "(read)"},
      {"[]", "(read)", "(read)"},
      {R"({"allow_leave":true,"extra":[1,{"x":null}]})", "(read)", "(read)"},
      {R"({"allow_files":false,"allow_files":true})",
       "duplicate field `allow_files` at line 1 column 35", "duplicate field `allow_files`"},
      {R"({"app":{"clipboard":"never"}})", "(read)", "(read)"},
      {R"({"app":{"clipboard":{"always":null}}})", "(read)", "(read)"},
      {R"({"app":{"clipboard":{"always":{}}}})",
       "invalid type: map, expected unit at line 1 column 30", "(read)"},
      {R"({"app":{"clipboard":"Never"}})",
       "unknown variant `Never`, expected one of `person`, `always`, `never` at line 1 column 27",
       "unknown variant `Never`, expected one of `person`, `always`, `never`"},
      {R"({"allow_password":1})",
       "invalid type: integer `1`, expected a boolean at line 1 column 19",
       "invalid type: integer `1`, expected a boolean"},
      {"[true,false,true,{},false,0]", "trailing characters at line 1 column 27",
       "invalid length 6, expected 5 elements in sequence"},
      {"[true,false,true,{},false,]", "trailing comma at line 1 column 27", "(not JSON)"},
      {R"({"app":{"clipboard":3}})", "expected value at line 1 column 21",
       "invalid type: integer `3`, expected string or map"},
      {R"({"app":{"clipboard":true}})", "expected value at line 1 column 21",
       "invalid type: boolean `true`, expected string or map"},
      {R"({"app":{"clipboard":null}})", "expected value at line 1 column 21",
       "invalid type: null, expected string or map"},
      {R"({"app":{"clipboard":[]}})", "expected value at line 1 column 21",
       "invalid type: sequence, expected string or map"},
      {R"({"app":{"clipboard":{}}})", "expected value at line 1 column 22",
       "invalid value: map, expected map with a single key"},
      {R"({"app":{"clipboard":{"never":null,"always":null}}})",
       "expected value at line 1 column 33", "invalid value: map, expected map with a single key"},
      {R"({"app":null})", "invalid type: null, expected struct AppPolicy at line 1 column 11",
       "invalid type: null, expected struct AppPolicy"},
      {"5", "invalid type: integer `5`, expected struct DevicePolicy at line 1 column 1",
       "invalid type: integer `5`, expected struct DevicePolicy"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text_error(c.policy), c.text_reader) << c.policy;
    if (c.content_reader != "(not JSON)") {
      EXPECT_EQ(agent_error(c.policy), c.content_reader) << c.policy;
    }
  }
  auto two = zk::base::from_json<settings::DevicePolicy>("[true,false]");
  ASSERT_TRUE(two);
  EXPECT_TRUE(two->allow_password);
  EXPECT_FALSE(two->allow_leave);
  EXPECT_TRUE(two->allow_files);
  auto never = read_as<to_device::Policy>(R"({"t":"policy","app":{"clipboard":"never"}})");
  EXPECT_EQ(never.policy.app.clipboard, settings::ClipboardPolicy::Never);
  EXPECT_EQ(never.policy.app.chat_history, settings::ChatHistoryPolicy::Person);
  EXPECT_TRUE(never.policy.app.chat_name && never.policy.app.chat_history_folder);
}

TEST(AgentMessages, LogForms) {
  struct Case {
    ServerToDevice message;
    const char* text;
  };
  const std::vector<Case> cases = {
      {to_device::Challenge{"bm9uY2U=", "c2ln"},
       R"(Challenge { nonce: "bm9uY2U=", server_signature: "c2ln" })"},
      {to_device::Welcome{"12", "a \"b\"\n", std::nullopt},
       R"(Welcome { numeric_id: "12", name: "a \"b\"\n", policy: None })"},
      {to_device::SessionOffer{"s", "/r", "wss://x", AuthKind::Password, "u\\v"},
       R"(SessionOffer { session_id: "s", relay_path: "/r", relay_url: Some("wss://x"), )"
       R"(auth: Password, user: "u\\v" })"},
      {to_device::SessionOffer{"s", "/r", std::nullopt, AuthKind::Ticket, ""},
       R"(SessionOffer { session_id: "s", relay_path: "/r", relay_url: None, auth: Ticket, )"
       R"(user: "" })"},
      {to_device::Error{"no\x01"}, R"(Error { message: "no\u{1}" })"},
      {to_device::Pong{}, "Pong"},
      {to_device::Power{false, "admin"}, R"(Power { restart: false, by: "admin" })"},
      {to_device::Unknown{}, "Unknown"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(fmt::format("unexpected message {}", c.message),
              std::string("unexpected message ") + c.text);

  const std::string defaults =
      "DevicePolicy { allow_password: false, allow_leave: false, allow_files: true, app: "
      "AppPolicy { chat_name: true, session_window: true, sound: true, tray: true, direct: true, "
      "device_name: true, personal_password: true, clipboard: Person, chat_history: Person, "
      "chat_history_folder: true }, keep_logs: false }";
  EXPECT_EQ(log_form(to_device::Policy{}), "Policy(" + defaults + ")");
  EXPECT_EQ(log_form(to_device::Welcome{"1", "n", settings::DevicePolicy{}}),
            R"(Welcome { numeric_id: "1", name: "n", policy: Some()" + defaults + ") }");
}

}  // namespace
}  // namespace zorvik::host::agent
