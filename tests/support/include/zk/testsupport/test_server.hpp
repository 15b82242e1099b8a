// A loopback stand-in for the organisation's server, for end-to-end tests of enrolment, the
// device agent, relayed sessions and session logs. On 127.0.0.1 only, over HTTP or over HTTPS
// with a certificate the test makes, on one port it serves:
// - the web API: "/api/info", "/api/promo", "/api/enroll", "/api/devices/add-this",
//   "/api/adhoc/register", "/api/sessions", "/api/quick/sessions" (which offer the session to the
//   device's agent and, for an account, mint a ticket) and "/api/session-logs" (which checks the
//   device proof and takes each proof once);
// - the device WebSocket "/ws/device": hello, challenge, auth, welcome, pong, or one of the
//   misbehaviours a test chooses;
// - the relay: "/relay/{session}/host" and "/relay/{session}/controller" meet.
// Its JSON goes through nlohmann-json and its signatures through libsodium, never through the
// program's own code, so that a fault there cannot cancel out. It keeps every raw body and frame.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace zk::testsupport {

class TestServer {
 public:
  struct Options {
    // PEM files of the server certificate and its key; empty for plain HTTP.
    std::string certificate_file;
    std::string key_file;
    // The server's Ed25519 identity key.
    std::array<std::uint8_t, 32> seed{};
    // 0: one the system chooses. A fixed port is bound with SO_REUSEADDR, so that a server
    // killed a moment ago can be started again on it.
    std::uint16_t port = 0;
  };

  // A computer the server knows.
  struct Device {
    std::string device_id;
    std::string numeric_id;
    std::string name;
    // Standard base64 of its Ed25519 and Noise public keys.
    std::string identity_key;
    std::string noise_key;
    bool enrolled = true;
    std::optional<std::int64_t> group_id;
    // Sent in the welcome when present; none leaves the key out.
    std::optional<nlohmann::json> policy;
  };

  struct Request {
    std::string method;
    std::string target;
    // Field names in lower case.
    std::map<std::string, std::string> headers;
    std::string body;
    // What the server answered.
    unsigned status = 0;
    std::string reply;
  };

  struct Reply {
    unsigned status = 200;
    std::string body;
    // Reads the request and then never answers.
    bool silent = false;
  };
  // Answers a request in place of the server when it gives a reply.
  using Override = std::function<std::optional<Reply>(const Request&)>;

  // A text message on a device WebSocket; connections are numbered from 1.
  struct Frame {
    int connection = 0;
    bool from_device = false;
    std::string text;
  };

  enum class DeviceMode {
    Normal,
    // Answers the hello with a welcome.
    WelcomeFirst,
    // Signs the base64 text of the device's nonce instead of its bytes.
    SignNonceText,
    // Signs the challenge with another key than its own.
    OtherKey,
    // Answers the hello with nothing.
    NoChallenge,
    // Answers the hello with an error whose message is the mode's text.
    ErrorFirst,
    // Closes the connection after the hello.
    CloseAfterHello,
    // After the welcome answers nothing, and sends only WebSocket pings.
    PingsOnly,
  };

  // An uploaded session log.
  struct SessionLog {
    std::string body;
    // The proof held, for the device it names.
    bool proof_valid = false;
    bool kept = false;
  };

  explicit TestServer(Options options);
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;
  ~TestServer();

  std::uint16_t port() const;
  // "https://127.0.0.1:PORT" (or "http://").
  std::string url() const;
  // Standard base64 of the server's public key.
  std::string server_key() const;
  static std::string public_key_of(const std::array<std::uint8_t, 32>& seed);

  // ---- What the server knows ----

  void add_device(Device device);
  std::optional<Device> device(std::string_view device_id) const;
  std::vector<Device> devices() const;
  void set_policy(std::string_view device_id, std::optional<nlohmann::json> policy);
  // Tokens of enrolment links; each may be used any number of times.
  void add_enrolment_token(std::string token);
  // The base64 blob of an enrolment link to this server (or to `server_url` as written).
  std::string enrolment_blob(std::string_view token, std::optional<std::string> server_url = {},
                             std::optional<std::string> key = {}) const;
  // An account's bearer token and the name sessions name it by.
  void add_account(std::string token, std::string user);
  // The key the enrolment answers name; none: the server's own.
  void set_answered_key(std::optional<std::string> key);
  void set_override(Override handler);

  // ---- Records ----

  std::vector<Request> requests() const;
  std::vector<Frame> frames() const;
  // The texts of one connection, in one direction.
  std::vector<std::string> texts(int connection, bool from_device) const;
  int device_connections() const;
  std::vector<SessionLog> session_logs() const;
  // How many clients opened `path` on the relay.
  std::size_t relay_arrivals(std::string_view path) const;
  // Waits until `ready` holds (it is asked again on every change), at most `limit` of real time.
  bool wait_until(const std::function<bool()>& ready,
                  std::chrono::milliseconds limit = std::chrono::seconds(30)) const;

  // ---- The device WebSocket ----

  void set_device_mode(DeviceMode mode, std::string text = {});
  // Whether an application ping is answered with a pong.
  void set_answer_pings(bool answer);
  // Sends to the latest device connection that is open; false when there is none.
  bool push_device(const nlohmann::json& message);
  bool push_device_text(std::string text);
  // Closes the latest device connection with a close frame.
  void close_device();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace zk::testsupport
