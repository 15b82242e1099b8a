// One I/O thread serves every connection. What the test reads and sets sits behind one mutex;
// the sockets themselves are touched only on the I/O thread.
#include "zk/testsupport/test_server.hpp"

#include <sodium.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <future>
#include <mutex>
#include <set>
#include <thread>

#include <fmt/format.h>
#include <boost/algorithm/string/case_conv.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "loopback_listen.hpp"
#include "relay_hub.hpp"

namespace zk::testsupport {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using asio::ip::tcp;
using nlohmann::json;

namespace {

constexpr auto kNoThrow = asio::as_tuple(asio::use_awaitable);
// Fixed texts of the protocol, written out here rather than taken from the program.
constexpr std::string_view kChallengeLabel = "zorvik-challenge-v1:";
constexpr std::string_view kTicketLabel = "zorvik-ticket-v1:";
constexpr std::string_view kProofLabel = "zorvik-device-proof:";
constexpr std::size_t kBodyLimit = 64u << 20;
constexpr auto kPingPeriod = std::chrono::milliseconds(20);

std::string b64(const std::uint8_t* data, std::size_t size) {
  std::string out(sodium_base64_ENCODED_LEN(size, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), data, size, sodium_base64_VARIANT_ORIGINAL);
  out.resize(std::strlen(out.c_str()));
  return out;
}

std::string b64(std::string_view bytes) {
  return b64(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

std::optional<std::string> unb64(std::string_view text) {
  std::string out(text.size(), '\0');
  std::size_t length = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                        text.size(), nullptr, &length, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0)
    return std::nullopt;
  out.resize(length);
  return out;
}

struct KeyPair {
  std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> public_key{};
  std::array<std::uint8_t, crypto_sign_SECRETKEYBYTES> secret_key{};
};

KeyPair key_pair(const std::array<std::uint8_t, 32>& seed) {
  if (sodium_init() < 0) std::abort();
  KeyPair k;
  crypto_sign_seed_keypair(k.public_key.data(), k.secret_key.data(), seed.data());
  return k;
}

std::string sign(const KeyPair& key, std::string_view message) {
  std::array<std::uint8_t, crypto_sign_BYTES> signature{};
  crypto_sign_detached(signature.data(), nullptr,
                       reinterpret_cast<const std::uint8_t*>(message.data()), message.size(),
                       key.secret_key.data());
  return std::string(reinterpret_cast<const char*>(signature.data()), signature.size());
}

bool verify(std::string_view public_key_b64, std::string_view message,
            std::string_view signature_b64) {
  auto key = unb64(public_key_b64);
  auto signature = unb64(signature_b64);
  if (!key || !signature || key->size() != crypto_sign_PUBLICKEYBYTES ||
      signature->size() != crypto_sign_BYTES)
    return false;
  return crypto_sign_verify_detached(reinterpret_cast<const std::uint8_t*>(signature->data()),
                                     reinterpret_cast<const std::uint8_t*>(message.data()),
                                     message.size(),
                                     reinterpret_cast<const std::uint8_t*>(key->data())) == 0;
}

std::string random_bytes(std::size_t n) {
  std::string out(n, '\0');
  randombytes_buf(out.data(), n);
  return out;
}

// The ticket's claims in the session messages' binary form: texts and byte strings with a
// varint length, the access level as a varint, the expiry as a zigzag varint, then the extra
// byte.
void put_varint(std::string& out, std::uint64_t v) {
  while (v >= 0x80) {
    out += static_cast<char>((v & 0x7F) | 0x80);
    v >>= 7;
  }
  out += static_cast<char>(v);
}
void put_bytes(std::string& out, std::string_view bytes) {
  put_varint(out, bytes.size());
  out += bytes;
}
std::string ticket_body(std::string_view session_id, std::string_view device_id,
                        std::string_view subject, std::string_view controller_key,
                        std::int64_t expires_at) {
  std::string out;
  put_bytes(out, session_id);
  put_bytes(out, device_id);
  put_bytes(out, subject);
  put_varint(out, 1);  // control
  put_bytes(out, controller_key);
  put_varint(out, (static_cast<std::uint64_t>(expires_at) << 1) ^
                      static_cast<std::uint64_t>(expires_at >> 63));
  out += '\x02';
  return out;
}

json byte_array(std::string_view bytes) {
  json a = json::array();
  for (unsigned char c : bytes)
    a.push_back(static_cast<int>(c));
  return a;
}

std::int64_t unix_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Typed as people type it: spaces and dashes dropped, letters in upper case.
std::string id_key(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == ' ' || c == '-') continue;
    out += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  }
  return out;
}

TestServer::Reply error_reply(unsigned status, std::string_view text) {
  return {status, json{{"error", text}}.dump(), false};
}

// What a device connection offers the rest of the server: its sends run on the I/O thread.
class DeviceLink {
 public:
  virtual ~DeviceLink() = default;
  virtual void send_text(std::string text) = 0;
  virtual void close() = 0;
  virtual bool open() const = 0;
  virtual const std::string& device_id() const = 0;
};

}  // namespace

struct TestServer::State {
  explicit State(Options o) : options(std::move(o)), hub(true), keys(key_pair(options.seed)) {}

  Options options;
  // Declared before the I/O context: the streams that use them go with it.
  std::optional<asio::ssl::context> tls;
  detail::RelayHub hub;
  asio::io_context context;
  tcp::acceptor acceptor{context};
  std::thread thread;
  const KeyPair keys;

  // I/O thread only.
  std::vector<std::shared_ptr<DeviceLink>> links;
  std::vector<std::shared_ptr<void>> silent;
  int next_session = 0;

  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  std::map<std::string, Device> known;
  int next_device = 0;
  std::set<std::string> enrolment_tokens;
  std::map<std::string, std::string> accounts;
  std::optional<std::string> answered_key;
  Override override_handler;
  DeviceMode mode = DeviceMode::Normal;
  std::string mode_text;
  bool answer_pings = true;
  std::vector<Request> requests;
  std::vector<Frame> frames;
  int connections = 0;
  std::vector<SessionLog> logs;
  std::set<std::pair<std::string, std::int64_t>> used_proofs;

  template <class F>
  auto locked(F&& f) {
    std::lock_guard guard(mutex);
    return f();
  }
  void note_change() { changed.notify_all(); }

  std::string server_key() const { return b64(keys.public_key.data(), keys.public_key.size()); }

  // ---- The web API ----

  Reply info() const {
    return {200, json{{"name", "Test server"},
                      {"version", "1.0"},
                      {"server_key", server_key()},
                      {"adhoc_enabled", true}}
                     .dump()};
  }

  // Under the mutex: the device with this identity key gets the new facts, or a new device is
  // made for them.
  Device& join(const json& body, bool enrolled, std::optional<std::int64_t> group) {
    const std::string identity = body.value("identity_key", "");
    Device* found = nullptr;
    for (auto& [id, d] : known) {
      if (d.identity_key == identity) found = &d;
    }
    if (!found) {
      const int n = ++next_device;
      Device d;
      d.device_id = fmt::format("dev-{}", n);
      d.numeric_id = fmt::format("{:02}A{:02}B{:02}X{:02}Z", 10 + n % 90, 44, 32, 60);
      found = &known.emplace(d.device_id, d).first->second;
    }
    found->identity_key = identity;
    found->noise_key = body.value("noise_key", "");
    found->name = body.value("hostname", "");
    found->enrolled = enrolled;
    found->group_id = group;
    return *found;
  }

  Reply joined(const Device& d) const {
    return {200, json{{"device_id", d.device_id},
                      {"numeric_id", d.numeric_id},
                      {"server_key", answered_key.value_or(server_key())}}
                     .dump()};
  }

  std::optional<std::string> account_of(const Request& r) const {
    auto it = r.headers.find("authorization");
    if (it == r.headers.end() || !it->second.starts_with("Bearer ")) return std::nullopt;
    auto account = accounts.find(it->second.substr(7));
    if (account == accounts.end()) return std::nullopt;
    return account->second;
  }

  std::shared_ptr<DeviceLink> link_of(const std::string& device_id) const {
    for (auto it = links.rbegin(); it != links.rend(); ++it) {
      if ((*it)->open() && (*it)->device_id() == device_id) return *it;
    }
    return nullptr;
  }

  // On the I/O thread.
  Reply create_session(const Request& r, const json& body, bool quick) {
    std::optional<std::string> user;
    Device target;
    {
      std::lock_guard guard(mutex);
      if (!quick) {
        user = account_of(r);
        if (!user) return error_reply(401, "sign in first");
      }
      const std::string wanted = id_key(body.value("device", ""));
      bool found = false;
      for (auto& [id, d] : known) {
        if (id_key(d.numeric_id) == wanted) {
          target = d;
          found = true;
        }
      }
      if (!found) return error_reply(404, "no such computer");
    }
    auto link = link_of(target.device_id);
    if (!link) return error_reply(404, "the computer is not online");
    const bool password = quick || body.value("password", false);
    const std::string sid = fmt::format("s{}", ++next_session);
    json ticket = nullptr;
    if (!password) {
      auto controller_key = unb64(body.value("controller_static", ""));
      if (!controller_key) return error_reply(400, "bad controller key");
      const std::string claims =
          ticket_body(sid, target.device_id, *user, *controller_key, unix_now() + 60);
      ticket = json{{"body", byte_array(claims)},
                    {"signature", byte_array(sign(keys, std::string(kTicketLabel) + claims))}};
    }
    link->send_text(json{{"t", "session_offer"},
                         {"session_id", sid},
                         {"relay_path", "/relay/" + sid + "/host"},
                         {"relay_url", nullptr},
                         {"auth", password ? "password" : "ticket"},
                         {"user", user.value_or("guest")}}
                        .dump());
    return {200, json{{"session_id", sid},
                      {"relay_path", "/relay/" + sid + "/controller"},
                      {"relay_url", nullptr},
                      {"ticket", ticket},
                      {"device_noise_key", target.noise_key},
                      {"device_name", target.name},
                      {"numeric_id", target.numeric_id}}
                     .dump()};
  }

  Reply session_log(const Request& r, const json& body) {
    std::lock_guard guard(mutex);
    SessionLog log;
    log.body = r.body;
    Reply reply;
    const json& proof = body.contains("device_proof") ? body["device_proof"] : json(nullptr);
    if (proof.is_object()) {
      const std::string device_id = proof.value("device_id", "");
      const std::int64_t timestamp = proof.value("timestamp", std::int64_t{0});
      auto d = known.find(device_id);
      const std::string statement =
          fmt::format("{}|{}|session-log|{}", kProofLabel, device_id, timestamp);
      log.proof_valid = d != known.end() &&
                        verify(d->second.identity_key, statement, proof.value("signature", ""));
      if (!log.proof_valid) {
        reply = error_reply(403, "the device proof does not hold");
      } else if (!used_proofs.insert({device_id, timestamp}).second) {
        reply = error_reply(403, "this device proof was used before");
      } else {
        log.kept = true;
      }
    } else if (account_of(r)) {
      log.kept = true;
    } else {
      reply = error_reply(401, "sign in first");
    }
    if (log.kept) reply = {200, json{{"kept", true}}.dump()};
    logs.push_back(std::move(log));
    return reply;
  }

  Reply route(const Request& r) {
    json body;
    if (!r.body.empty()) {
      body = json::parse(r.body, nullptr, false);
      if (!body.is_object()) return error_reply(400, "the body is not a JSON object");
    }
    if (r.method == "GET" && r.target == "/api/info") return info();
    if (r.method == "GET" && r.target == "/api/promo") return {200, R"({"items":[]})"};
    if (r.method != "POST") return error_reply(404, "not found");
    if (r.target == "/api/enroll") {
      std::lock_guard guard(mutex);
      if (!enrolment_tokens.contains(body.value("token", "")))
        return error_reply(403, "unknown enrolment token");
      return joined(join(body, true, std::nullopt));
    }
    if (r.target == "/api/adhoc/register") {
      std::lock_guard guard(mutex);
      return joined(join(body, false, std::nullopt));
    }
    if (r.target == "/api/devices/add-this") {
      std::lock_guard guard(mutex);
      if (!account_of(r)) return error_reply(401, "sign in first");
      std::optional<std::int64_t> group;
      if (body.contains("group_id") && body["group_id"].is_number_integer())
        group = body["group_id"].get<std::int64_t>();
      return joined(join(body, true, group));
    }
    if (r.target == "/api/quick/sessions") return create_session(r, body, true);
    if (r.target == "/api/sessions") return create_session(r, body, false);
    if (r.target == "/api/session-logs") return session_log(r, body);
    return error_reply(404, "not found");
  }

  // ---- The device WebSocket ----

  template <class Ws>
  class DeviceSocket final : public DeviceLink,
                             public std::enable_shared_from_this<DeviceSocket<Ws>> {
   public:
    DeviceSocket(State& state, Ws ws, int number)
        : state_(state), ws_(std::move(ws)), number_(number), ping_timer_(ws_.get_executor()) {}

    void send_text(std::string text) override { queue({Out::Text, std::move(text)}); }
    void close() override { queue({Out::Close, {}}); }
    bool open() const override { return !gone_; }
    const std::string& device_id() const override { return device_id_; }

    asio::awaitable<void> run() {
      auto self = this->shared_from_this();
      for (;;) {
        beast::flat_buffer buffer;
        auto [ec, n] = co_await ws_.async_read(buffer, kNoThrow);
        if (ec) break;
        if (!ws_.got_text()) continue;
        std::string text = beast::buffers_to_string(buffer.data());
        {
          std::lock_guard guard(state_.mutex);
          state_.frames.push_back({number_, true, text});
        }
        state_.note_change();
        try {
          handle(json::parse(text, nullptr, false));
        } catch (const json::exception&) {
          // A field of the wrong type: the message is ignored.
        }
      }
      gone_ = true;
      ping_timer_.cancel();
    }

   private:
    struct Out {
      enum Kind { Text, Close, Ping } kind = Text;
      std::string text;
    };

    void handle(const json& m) {
      if (!m.is_object()) return;
      const std::string t = m.value("t", "");
      DeviceMode current;
      std::string current_text;
      bool pongs;
      {
        std::lock_guard guard(state_.mutex);
        current = state_.mode;
        current_text = state_.mode_text;
        pongs = state_.answer_pings && current != DeviceMode::PingsOnly;
      }
      if (t == "hello") {
        device_id_ = m.value("device_id", "");
        device_nonce_ = unb64(m.value("nonce", "")).value_or("");
        const std::string nonce_text = m.value("nonce", "");
        server_nonce_ = random_bytes(32);
        KeyPair other;
        const KeyPair* key = &state_.keys;
        std::string signed_nonce = device_nonce_;
        switch (current) {
          case DeviceMode::WelcomeFirst:
            welcome();
            return;
          case DeviceMode::NoChallenge:
            return;
          case DeviceMode::ErrorFirst:
            send_json({{"t", "error"}, {"message", current_text}});
            return;
          case DeviceMode::CloseAfterHello:
            close();
            return;
          case DeviceMode::SignNonceText:
            signed_nonce = nonce_text;
            break;
          case DeviceMode::OtherKey: {
            std::array<std::uint8_t, 32> seed{};
            seed.fill(0x77);
            other = key_pair(seed);
            key = &other;
            break;
          }
          default:
            break;
        }
        const std::string statement = std::string(kChallengeLabel) + "server:" + signed_nonce;
        send_json({{"t", "challenge"},
                   {"nonce", b64(server_nonce_)},
                   {"server_signature", b64(sign(*key, statement))}});
      } else if (t == "auth") {
        std::string identity;
        {
          std::lock_guard guard(state_.mutex);
          auto d = state_.known.find(device_id_);
          if (d != state_.known.end()) identity = d->second.identity_key;
        }
        const std::string statement = std::string(kChallengeLabel) + "device:" + server_nonce_;
        if (server_nonce_.empty() || !verify(identity, statement, m.value("signature", ""))) {
          send_json({{"t", "error"}, {"message", "authentication failed"}});
          close();
          return;
        }
        authenticated_ = true;
        welcome();
        if (current == DeviceMode::PingsOnly) {
          asio::co_spawn(ws_.get_executor(), ping_loop(this->shared_from_this()), asio::detached);
        }
      } else if (t == "ping" && authenticated_ && pongs) {
        send_json({{"t", "pong"}});
      }
    }

    void welcome() {
      json w{{"t", "welcome"}};
      {
        std::lock_guard guard(state_.mutex);
        auto d = state_.known.find(device_id_);
        w["numeric_id"] = d == state_.known.end() ? "" : d->second.numeric_id;
        w["name"] = d == state_.known.end() ? "" : d->second.name;
        if (d != state_.known.end() && d->second.policy) w["policy"] = *d->second.policy;
      }
      send_json(w);
    }

    void send_json(const json& m) { send_text(m.dump()); }

    void queue(Out out) {
      if (out.kind == Out::Text) {
        {
          std::lock_guard guard(state_.mutex);
          state_.frames.push_back({number_, false, out.text});
        }
        state_.note_change();
      }
      outbox_.push_back(std::move(out));
      if (writing_) return;
      writing_ = true;
      asio::co_spawn(ws_.get_executor(), write_loop(this->shared_from_this()), asio::detached);
    }

    static asio::awaitable<void> ping_loop(std::shared_ptr<DeviceSocket> self) {
      while (!self->gone_) {
        self->ping_timer_.expires_after(kPingPeriod);
        auto [ec] = co_await self->ping_timer_.async_wait(kNoThrow);
        if (ec || self->gone_) co_return;
        self->queue({Out::Ping, {}});
      }
    }

    static asio::awaitable<void> write_loop(std::shared_ptr<DeviceSocket> self) {
      while (!self->outbox_.empty() && !self->gone_) {
        Out out = std::move(self->outbox_.front());
        self->outbox_.pop_front();
        boost::system::error_code ec;
        if (out.kind == Out::Text) {
          self->ws_.text(true);
          auto [write_ec, n] = co_await self->ws_.async_write(asio::buffer(out.text), kNoThrow);
          ec = write_ec;
        } else if (out.kind == Out::Ping) {
          auto [ping_ec] = co_await self->ws_.async_ping({}, kNoThrow);
          ec = ping_ec;
        } else {
          self->gone_ = true;
          auto [close_ec] = co_await self->ws_.async_close(websocket::close_code::normal, kNoThrow);
          ec = close_ec;
        }
        if (ec) break;
      }
      self->outbox_.clear();
      self->writing_ = false;
    }

    State& state_;
    Ws ws_;
    const int number_;
    asio::steady_timer ping_timer_;
    std::string device_id_;
    std::string device_nonce_;
    std::string server_nonce_;
    bool authenticated_ = false;
    std::deque<Out> outbox_;
    bool writing_ = false;
    bool gone_ = false;
  };

  template <class Ws>
  asio::awaitable<void> serve_device(Ws ws) {
    int number = 0;
    {
      std::lock_guard guard(mutex);
      number = ++connections;
    }
    note_change();
    auto link = std::make_shared<DeviceSocket<Ws>>(*this, std::move(ws), number);
    links.push_back(link);
    co_await link->run();
    std::erase(links, link);
  }

  // ---- Connections ----

  template <class Stream>
  asio::awaitable<void> serve(Stream stream) {
    beast::flat_buffer buffer;
    for (;;) {
      http::request_parser<http::string_body> parser;
      parser.body_limit(kBodyLimit);
      auto [ec, n] = co_await http::async_read(stream, buffer, parser, kNoThrow);
      if (ec) co_return;
      http::request<http::string_body> in = parser.release();
      const std::string target(in.target());
      if (websocket::is_upgrade(in) && (target == "/ws/device" || target.starts_with("/relay/"))) {
        websocket::stream<Stream> ws(std::move(stream));
        auto [accept_ec] = co_await ws.async_accept(in, kNoThrow);
        if (accept_ec) co_return;
        if (target == "/ws/device") {
          co_await serve_device(std::move(ws));
        } else {
          co_await hub.serve(std::move(ws), target);
        }
        co_return;
      }
      Request request;
      request.method = std::string(in.method_string());
      request.target = target;
      for (const auto& field : in)
        request.headers[boost::algorithm::to_lower_copy(std::string(field.name_string()))] =
            std::string(field.value());
      request.body = in.body();
      Override handler;
      {
        std::lock_guard guard(mutex);
        handler = override_handler;
      }
      std::optional<Reply> answer;
      if (handler) answer = handler(request);
      if (!answer) {
        try {
          answer = route(request);
        } catch (const json::exception&) {
          answer = error_reply(400, "a field has the wrong type");
        }
      }
      request.status = answer->silent ? 0 : answer->status;
      request.reply = answer->body;
      {
        std::lock_guard guard(mutex);
        requests.push_back(request);
      }
      note_change();
      if (answer->silent) {
        silent.push_back(std::make_shared<Stream>(std::move(stream)));
        co_return;
      }
      http::response<http::string_body> out;
      out.result(answer->status);
      out.version(11);
      out.set(http::field::content_type, "application/json");
      out.body() = answer->body;
      out.keep_alive(in.keep_alive());
      out.prepare_payload();
      auto [write_ec, written] = co_await http::async_write(stream, out, kNoThrow);
      if (write_ec || !in.keep_alive()) co_return;
    }
  }

  asio::awaitable<void> serve_tls(tcp::socket socket) {
    beast::ssl_stream<beast::tcp_stream> stream(beast::tcp_stream(std::move(socket)), *tls);
    auto [ec] = co_await stream.async_handshake(asio::ssl::stream_base::server, kNoThrow);
    if (ec) co_return;
    co_await serve(std::move(stream));
  }

  asio::awaitable<void> accept_loop() {
    for (;;) {
      auto [ec, socket] = co_await acceptor.async_accept(kNoThrow);
      if (ec) co_return;
      if (tls) {
        asio::co_spawn(context, serve_tls(std::move(socket)), asio::detached);
      } else {
        asio::co_spawn(context, serve(beast::tcp_stream(std::move(socket))), asio::detached);
      }
    }
  }

  // Runs `f` on the I/O thread and waits for its answer.
  template <class F>
  auto on_io(F f) {
    std::packaged_task<decltype(f())()> task(std::move(f));
    auto result = task.get_future();
    asio::post(context, [&task] { task(); });
    return result.get();
  }
};

TestServer::TestServer(Options options) : state_(std::make_unique<State>(std::move(options))) {
  State& s = *state_;
  detail::use_server_certificate(s.tls, s.options.certificate_file, s.options.key_file);
  detail::listen_on(s.acceptor, asio::ip::make_address("127.0.0.1"), s.options.port);
  asio::co_spawn(s.context, s.accept_loop(), asio::detached);
  s.thread = std::thread([&s] { s.context.run(); });
}

TestServer::~TestServer() {
  state_->context.stop();
  state_->thread.join();
  state_->hub.clear();
}

std::uint16_t TestServer::port() const {
  return state_->acceptor.local_endpoint().port();
}

std::string TestServer::url() const {
  return std::string(state_->tls ? "https://" : "http://") + "127.0.0.1:" + std::to_string(port());
}

std::string TestServer::server_key() const {
  return state_->server_key();
}

std::string TestServer::public_key_of(const std::array<std::uint8_t, 32>& seed) {
  const KeyPair k = key_pair(seed);
  return b64(k.public_key.data(), k.public_key.size());
}

void TestServer::add_device(Device device) {
  state_->locked([&] { state_->known[device.device_id] = std::move(device); });
}

std::optional<TestServer::Device> TestServer::device(std::string_view device_id) const {
  std::lock_guard guard(state_->mutex);
  auto it = state_->known.find(std::string(device_id));
  if (it == state_->known.end()) return std::nullopt;
  return it->second;
}

std::vector<TestServer::Device> TestServer::devices() const {
  std::lock_guard guard(state_->mutex);
  std::vector<Device> out;
  for (const auto& [id, d] : state_->known)
    out.push_back(d);
  return out;
}

void TestServer::set_policy(std::string_view device_id, std::optional<nlohmann::json> policy) {
  state_->locked([&] {
    if (auto it = state_->known.find(std::string(device_id)); it != state_->known.end())
      it->second.policy = std::move(policy);
  });
}

void TestServer::add_enrolment_token(std::string token) {
  state_->locked([&] { state_->enrolment_tokens.insert(std::move(token)); });
}

std::string TestServer::enrolment_blob(std::string_view token,
                                       std::optional<std::string> server_url,
                                       std::optional<std::string> key) const {
  const json blob{{"v", 1},
                  {"server_url", server_url.value_or(url())},
                  {"server_key", key.value_or(server_key())},
                  {"token", token},
                  {"group", nullptr}};
  return b64(blob.dump());
}

void TestServer::add_account(std::string token, std::string user) {
  state_->locked([&] { state_->accounts[std::move(token)] = std::move(user); });
}

void TestServer::set_answered_key(std::optional<std::string> key) {
  state_->locked([&] { state_->answered_key = std::move(key); });
}

void TestServer::set_override(Override handler) {
  state_->locked([&] { state_->override_handler = std::move(handler); });
}

std::vector<TestServer::Request> TestServer::requests() const {
  std::lock_guard guard(state_->mutex);
  return state_->requests;
}

std::vector<TestServer::Frame> TestServer::frames() const {
  std::lock_guard guard(state_->mutex);
  return state_->frames;
}

std::vector<std::string> TestServer::texts(int connection, bool from_device) const {
  std::lock_guard guard(state_->mutex);
  std::vector<std::string> out;
  for (const auto& f : state_->frames) {
    if (f.connection == connection && f.from_device == from_device) out.push_back(f.text);
  }
  return out;
}

int TestServer::device_connections() const {
  std::lock_guard guard(state_->mutex);
  return state_->connections;
}

std::vector<TestServer::SessionLog> TestServer::session_logs() const {
  std::lock_guard guard(state_->mutex);
  return state_->logs;
}

std::size_t TestServer::relay_arrivals(std::string_view path) const {
  return state_->hub.arrivals(path);
}

bool TestServer::wait_until(const std::function<bool()>& ready,
                            std::chrono::milliseconds limit) const {
  const auto give_up = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (ready()) return true;
    if (std::chrono::steady_clock::now() >= give_up) return false;
    // Also woken now and then: some conditions change outside the server's records.
    std::unique_lock lock(state_->mutex);
    state_->changed.wait_for(lock, std::chrono::milliseconds(20));
  }
}

void TestServer::set_device_mode(DeviceMode mode, std::string text) {
  state_->locked([&] {
    state_->mode = mode;
    state_->mode_text = std::move(text);
  });
}

void TestServer::set_answer_pings(bool answer) {
  state_->locked([&] { state_->answer_pings = answer; });
}

bool TestServer::push_device(const nlohmann::json& message) {
  return push_device_text(message.dump());
}

bool TestServer::push_device_text(std::string text) {
  State& s = *state_;
  return s.on_io([&s, text = std::move(text)]() mutable {
    for (auto it = s.links.rbegin(); it != s.links.rend(); ++it) {
      if ((*it)->open()) {
        (*it)->send_text(std::move(text));
        return true;
      }
    }
    return false;
  });
}

void TestServer::close_device() {
  State& s = *state_;
  s.on_io([&s] {
    for (auto it = s.links.rbegin(); it != s.links.rend(); ++it) {
      if ((*it)->open()) {
        (*it)->close();
        return true;
      }
    }
    return false;
  });
}

}  // namespace zk::testsupport
