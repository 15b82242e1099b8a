// What the session tests share: a fake environment, fixed keys, a host side that accepts one
// controller, and a window stand-in that waits for events.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "zk/client/client_session.hpp"
#include "zk/client/environment.hpp"
#include "zk/client/session_shared.hpp"
#include "zk/net/noise_crypto.hpp"
#include "zk/net/password_key.hpp"
#include "zk/net/secure_accept.hpp"
#include "zk/proto/messages.hpp"

namespace zk::client::testing {

namespace asio = boost::asio;
using namespace std::chrono_literals;

inline constexpr const char* kPassword = "abcdefghj";
inline constexpr std::chrono::seconds kWaitLimit{30};

inline net::SecretKey key_of(std::uint8_t fill) {
  std::array<std::uint8_t, 32> bytes{};
  bytes.fill(fill);
  bytes[0] = static_cast<std::uint8_t>(bytes[0] & 0xF8);
  return net::SecretKey(bytes);
}

inline std::vector<std::uint8_t> public_of(const net::SecretKey& secret) {
  const auto pair = net::x25519_keypair_from_secret(secret.span());
  return {pair.public_key.begin(), pair.public_key.end()};
}

inline Identity test_identity() {
  Identity identity;
  identity.name = "helper (desk)";
  identity.noise_private = key_of(0x22);
  identity.noise_public = public_of(identity.noise_private);
  return identity;
}

inline std::array<std::uint8_t, 16> test_salt() {
  std::array<std::uint8_t, 16> salt{};
  salt.fill(0x5C);
  return salt;
}

// A host taking one password in slot 0, announcing this program's version unless told.
inline net::secure::HostHandshakeConfig password_host(const std::string& password = kPassword) {
  net::secure::HostHandshakeConfig config;
  config.device_name = "front-desk";
  config.os = "Debian GNU/Linux 12";
  config.slot_keys.push_back(*net::password_key(password, test_salt()));
  config.static_key = key_of(0x11);
  config.salt = test_salt();
  return config;
}

// A decoder whose answers the test writes.
class ScriptedDecoder final : public FrameDecoder {
 public:
  using Script = std::function<Result<bool>(std::span<const std::uint8_t>)>;
  explicit ScriptedDecoder(Script script) : script_(std::move(script)) {}
  Result<bool> decode_frame(std::uint64_t, std::span<const std::uint8_t> data) override {
    return script_(data);
  }

 private:
  Script script_;
};

class FakeEnvironment final : public ClientEnvironment {
 public:
  // Makes the session's decoder; by default one that never gives a picture.
  std::function<Result<std::unique_ptr<FrameDecoder>>(std::shared_ptr<SessionShared>, Wake)>
      decoders = [](std::shared_ptr<SessionShared>, Wake) -> Result<std::unique_ptr<FrameDecoder>> {
    return std::make_unique<ScriptedDecoder>([](std::span<const std::uint8_t>) { return false; });
  };
  std::uint8_t mode = kClipboardBothWays;
  // The session's sound output; by default there is none.
  std::function<Result<std::unique_ptr<AudioPlayer>>()> players =
      []() -> Result<std::unique_ptr<AudioPlayer>> {
    return fail(Error::from_text("no sound in tests"));
  };
  // The session's clipboard; by default none.
  std::function<std::unique_ptr<LocalClipboard>()> clipboards = [] {
    return std::unique_ptr<LocalClipboard>();
  };
  std::atomic<int> players_opened{0};

  Result<std::unique_ptr<FrameDecoder>> open_video_decoder(std::shared_ptr<SessionShared> shared,
                                                           Wake wake) override {
    return decoders(std::move(shared), std::move(wake));
  }
  Result<std::unique_ptr<AudioPlayer>> open_audio_output() override {
    ++players_opened;
    return players();
  }
  std::unique_ptr<LocalClipboard> new_clipboard() override { return clipboards(); }
  std::uint8_t clipboard_mode() override { return mode; }
  std::filesystem::path download_folder() override { return "/nonexistent"; }
};

// The window's side: counts wakes and collects events until the test has what it waits for.
class WindowProbe {
 public:
  Wake wake() {
    return [state = state_] {
      std::lock_guard lock(state->mutex);
      ++state->wakes;
      state->changed.notify_all();
    };
  }
  int wakes() const {
    std::lock_guard lock(state_->mutex);
    return state_->wakes;
  }

  // Every event seen so far, in order.
  std::vector<ViewerEvent>& seen() { return seen_; }

  // Waits for an event of kind E (one not returned before) and returns it.
  template <class E>
  std::optional<E> wait_for(SessionShared& shared,
                            std::chrono::steady_clock::duration limit = kWaitLimit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      for (auto& event : shared.take_events())
        seen_.push_back(std::move(event));
      for (; next_ < seen_.size(); ++next_) {
        if (auto* e = std::get_if<E>(&seen_[next_])) {
          ++next_;
          return *e;
        }
      }
      if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
      std::unique_lock lock(state_->mutex);
      state_->changed.wait_for(lock, 10ms);
    }
  }

  // The kinds (tags) of the events seen.
  std::vector<std::size_t> tags() const {
    std::vector<std::size_t> out;
    for (const auto& e : seen_)
      out.push_back(e.index());
    return out;
  }

 private:
  struct State {
    mutable std::mutex mutex;
    std::condition_variable changed;
    int wakes = 0;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
  std::vector<ViewerEvent> seen_;
  std::size_t next_ = 0;
};

// Waits (bounded) until `done` holds, looking every few milliseconds.
inline bool eventually(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

// A loopback TCP listener that runs the host's side of the handshake for one controller.
class TcpHost {
 public:
  explicit TcpHost(asio::any_io_executor executor)
      : acceptor_(executor, asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), 0)) {}

  std::string address() const {
    return "127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port());
  }

  asio::awaitable<Result<net::secure::AcceptedPeer>> accept(
      net::secure::HostHandshakeConfig config) {
    auto [ec, socket] = co_await acceptor_.async_accept(asio::as_tuple(asio::use_awaitable));
    if (ec) co_return fail(Error::from_text(ec.message()));
    co_return co_await net::secure::accept(net::Carrier::direct(std::move(socket)),
                                           std::move(config));
  }

  // The connection accepted and left without a word.
  asio::awaitable<asio::ip::tcp::socket> accept_mute() {
    auto [ec, socket] = co_await acceptor_.async_accept(asio::as_tuple(asio::use_awaitable));
    co_return std::move(socket);
  }

 private:
  asio::ip::tcp::acceptor acceptor_;
};

// The next message the controller sent, skipping pings unless asked for.
inline asio::awaitable<std::optional<proto::ControllerToHost>> next_from_controller(
    net::SecureReceiver& receiver, bool skip_pings = true) {
  for (;;) {
    auto bytes = co_await receiver.recv_bytes();
    if (!bytes) co_return std::nullopt;
    auto message = proto::decode_controller_to_host(*bytes);
    if (!message) co_return std::nullopt;
    if (skip_pings && std::holds_alternative<proto::to_host::Ping>(*message)) continue;
    co_return std::move(*message);
  }
}

}  // namespace zk::client::testing
