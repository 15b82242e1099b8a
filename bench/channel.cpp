// Secure channel and handshake costs over loopback TCP: one-way throughput of 5 MB messages
// beside the raw ChaCha20-Poly1305 throughput on the same machine and run, and the time of a
// ticket handshake and of a password handshake.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <optional>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_future.hpp>

#include "../net/tests/handshake_test_peers.hpp"
#include "../net/tests/transport_pair.hpp"
#include "zk/net/noise_crypto.hpp"
#include "zk/net/noise_handshake.hpp"
#include "zk/net/secure_channel.hpp"

namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using namespace zk::net;
using testing::transport_pair;

constexpr std::size_t kMessageSize = 5'000'000;

// One side's runtime; two threads, as the program's network runtime has several.
class Loop {
 public:
  static constexpr int kThreads = 2;

  Loop() : guard_(asio::make_work_guard(context_)) {
    for (int i = 0; i < kThreads; ++i)
      threads_.emplace_back([this] { context_.run(); });
  }
  ~Loop() {
    guard_.reset();
    context_.stop();
    for (auto& t : threads_)
      t.join();
  }

  template <class T>
  std::future<void> start(asio::awaitable<T> task, std::optional<T>& out) {
    return asio::co_spawn(
        context_,
        [&out, t = std::move(task)]() mutable -> asio::awaitable<void> {
          out.emplace(co_await std::move(t));
        },
        asio::use_future);
  }

  // A connection from this runtime to `other`: the first carrier is ours, the second theirs, as
  // for two programs on one machine.
  std::pair<Carrier, Carrier> carriers_to(Loop& other) {
    tcp::acceptor acceptor(other.context_, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    tcp::socket client(context_);
    client.connect(acceptor.local_endpoint());
    tcp::socket server = acceptor.accept();
    return {Carrier::direct(std::move(client)), Carrier::direct(std::move(server))};
  }

 private:
  asio::io_context context_;
  asio::executor_work_guard<asio::io_context::executor_type> guard_;
  std::vector<std::thread> threads_;
};

void wait(std::future<void>& f) {
  if (f.wait_for(std::chrono::seconds(120)) != std::future_status::ready) {
    std::fputs("benchmark task did not finish\n", stderr);
    std::abort();
  }
  f.get();
}

// Sealing one chunk of the channel's size in place: the AEAD alone, nothing allocated or copied.
// (The buffer's bytes are sealed over and over; that costs the same as fresh plaintext.)
struct RawSeal {
  std::array<std::uint8_t, kNoiseKeyLen> key{};
  std::vector<std::uint8_t> buffer = std::vector<std::uint8_t>(kChunkSize + 1 + kNoiseTagLen, 0x5A);
  std::uint64_t nonce = 0;
  RawSeal() { key.fill(3); }
  void once() {
    chacha20poly1305_seal_in_place(key, noise_nonce(nonce++), {}, buffer);
    benchmark::DoNotOptimize(buffer.data());
  }
  static constexpr std::size_t kBytes = kChunkSize + 1;
};

// Bytes per second of raw sealing on this machine, now.
double raw_chacha_rate() {
  RawSeal seal;
  const auto start = std::chrono::steady_clock::now();
  std::size_t bytes = 0;
  while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(500)) {
    seal.once();
    bytes += RawSeal::kBytes;
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return static_cast<double>(bytes) / seconds;
}

void BM_RawChaCha20Poly1305(benchmark::State& state) {
  RawSeal seal;
  for (auto _ : state)
    seal.once();
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * RawSeal::kBytes));
}
BENCHMARK(BM_RawChaCha20Poly1305);

asio::awaitable<zk::Status> send(SecureSender& s, const std::vector<std::uint8_t>& m) {
  co_return co_await s.send_bytes(m);
}
asio::awaitable<zk::Result<std::vector<std::uint8_t>>> recv(SecureReceiver& r) {
  co_return co_await r.recv_bytes();
}

void BM_ChannelOneWay5MB(benchmark::State& state) {
  Loop loop;
  Loop peer;
  auto [a, b] = loop.carriers_to(peer);
  auto [ti, tr] = transport_pair();
  SecureChannel sender = SecureChannel::create(std::move(a), std::move(ti));
  SecureChannel receiver = SecureChannel::create(std::move(b), std::move(tr));
  const std::vector<std::uint8_t> message(kMessageSize, 0x42);
  const auto began = std::chrono::steady_clock::now();
  for (auto _ : state) {
    std::optional<zk::Result<std::vector<std::uint8_t>>> got;
    std::optional<zk::Status> sent;
    auto r = peer.start(recv(receiver.receiver), got);
    auto s = loop.start(send(sender.sender, message), sent);
    wait(s);
    wait(r);
    if (!*sent || !*got || (*got)->size() != kMessageSize) {
      state.SkipWithError("the message did not arrive whole");
      break;
    }
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  const double bytes = static_cast<double>(state.iterations()) * kMessageSize;
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  // The channel's rate as a share of raw sealing measured in the same run; the goal is 0.6.
  state.counters["share_of_raw_chacha"] = bytes / seconds / raw_chacha_rate();
}
BENCHMARK(BM_ChannelOneWay5MB)->UseRealTime()->Unit(benchmark::kMillisecond);

// The same frames without encryption: what the carrier alone costs.
asio::awaitable<zk::Status> send_frames(CarrierWriter& w, const std::vector<std::uint8_t>& m) {
  const std::vector<std::uint8_t> frame(kChunkSize + 17, 0x42);
  for (std::size_t sent = 0; sent < m.size(); sent += kChunkSize) {
    if (auto ok = co_await w.write_frame(frame); !ok) co_return ok;
  }
  co_return zk::Status{};
}
asio::awaitable<zk::Result<std::size_t>> recv_frames(CarrierReader& r, std::size_t total) {
  std::size_t got = 0;
  for (std::size_t n = 0; n < total; n += kChunkSize) {
    auto frame = co_await r.read_frame(kMaxFrame);
    if (!frame) co_return zk::fail(std::move(frame.error()));
    got += frame->size();
  }
  co_return got;
}

void BM_DirectCarrierOneWay5MB(benchmark::State& state) {
  Loop loop;
  Loop peer;
  auto [a, b] = loop.carriers_to(peer);
  const std::vector<std::uint8_t> message(kMessageSize, 0x42);
  for (auto _ : state) {
    std::optional<zk::Result<std::size_t>> got;
    std::optional<zk::Status> sent;
    auto r = peer.start(recv_frames(*b.reader, kMessageSize), got);
    auto s = loop.start(send_frames(*a.writer, message), sent);
    wait(s);
    wait(r);
    if (!*sent || !*got) {
      state.SkipWithError("the frames did not arrive");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kMessageSize));
}
BENCHMARK(BM_DirectCarrierOneWay5MB)->UseRealTime()->Unit(benchmark::kMillisecond);

void handshake_once(benchmark::State& state, bool ticket_mode) {
  Loop loop;
  Loop peer;
  testing::TestServer server;
  const SignedTicket ticket = server.issue(testing::good_claims());
  const auto prepared = ticket_mode ? testing::ticket_host(server) : testing::password_host();
  for (auto _ : state) {
    auto [c, h] = loop.carriers_to(peer);
    auto config = prepared;
    secure::ConnectCredential credential;
    if (ticket_mode) {
      credential = secure::TicketCredential{ticket};
    } else {
      credential = secure::PasswordCredential{testing::kOneTimePassword};
    }
    std::optional<zk::Result<secure::AcceptedPeer>> host;
    std::optional<zk::Result<secure::ConnectedHost>> controller;
    auto hf = peer.start(secure::accept(std::move(h), std::move(config)), host);
    auto cf = loop.start(secure::connect(std::move(c), "bench", testing::controller_static_key(),
                                         std::move(credential), std::nullopt),
                         controller);
    wait(cf);
    wait(hf);
    if (!*host || !*controller) {
      state.SkipWithError("the handshake failed");
      break;
    }
  }
}

void BM_TicketHandshake(benchmark::State& state) {
  handshake_once(state, true);
}
BENCHMARK(BM_TicketHandshake)->UseRealTime()->Unit(benchmark::kMillisecond);

// Includes the controller's one Argon2id (the host's slot keys are made before).
void BM_PasswordHandshake(benchmark::State& state) {
  handshake_once(state, false);
}
BENCHMARK(BM_PasswordHandshake)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
