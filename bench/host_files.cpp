// 50 MB sent to a host session over loopback and fetched back, beside the secure channel alone
// over loopback in the same run, and the host's peak memory while it worked. The summary prints
// the rates against the targets: half the channel's rate, and at most 16 MiB over idle.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>

#include "../net/tests/transport_pair.hpp"
#include "bench_host.hpp"
#include "zk/net/secure_channel.hpp"
#include "zk/net/secure_connect.hpp"
#include "zk/proto/messages.hpp"
#include "zk/testsupport/temp_dir.hpp"
#include "zk/testsupport/xvfb.hpp"

namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
namespace tc = zk::proto::to_controller;
namespace th = zk::proto::to_host;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using asio::ip::tcp;

constexpr std::size_t kFileSize = 50'000'000;
constexpr std::size_t kPiece = 65'536;
constexpr double kMb = 1e6;

struct Results {
  double channel_mbps = 0, send_mbps = 0, fetch_mbps = 0, peak_over_idle_mib = 0;
} g;

const std::vector<std::uint8_t>& file_bytes() {
  static const std::vector<std::uint8_t> bytes = [] {
    std::vector<std::uint8_t> b(kFileSize);
    std::uint64_t state = 12345;
    for (auto& v : b) {
      state = state * 6364136223846793005ull + 1442695040888963407ull;
      v = static_cast<std::uint8_t>(state >> 56);
    }
    return b;
  }();
  return bytes;
}

// One side's runtime, with two threads.
class Loop {
 public:
  Loop() {
    for (int i = 0; i < 2; ++i)
      threads_.emplace_back([this] { io.run(); });
  }
  ~Loop() {
    guard_.reset();
    io.stop();
    for (auto& t : threads_)
      t.join();
  }
  template <class T>
  T run(asio::awaitable<T> task) {
    return asio::co_spawn(io, std::move(task), asio::use_future).get();
  }
  asio::io_context io;

 private:
  asio::executor_work_guard<asio::io_context::executor_type> guard_ = asio::make_work_guard(io);
  std::vector<std::thread> threads_;
};

// The resident set and its peak, in bytes; writing 5 to clear_refs starts the peak afresh.
std::size_t status_kib(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(key, 0) == 0) return std::stoul(line.substr(std::string(key).size()));
  }
  return 0;
}
void reset_peak() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

// ---- The channel alone ----

asio::awaitable<int> send_pieces(zk::net::SecureSender* sender) {
  const auto& bytes = file_bytes();
  for (std::size_t at = 0; at < kFileSize; at += kPiece) {
    const std::size_t n = std::min(kPiece, kFileSize - at);
    if (!co_await sender->send_bytes(std::span(bytes).subspan(at, n))) co_return 1;
  }
  co_return 0;
}

asio::awaitable<std::size_t> receive_pieces(zk::net::SecureReceiver* receiver) {
  std::size_t got = 0;
  while (got < kFileSize) {
    auto message = co_await receiver->recv_bytes();
    if (!message) co_return got;
    got += message->size();
  }
  co_return got;
}

void BM_ChannelOneWay50MB(benchmark::State& state) {
  Loop a, b;
  tcp::acceptor acceptor(b.io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
  tcp::socket client(a.io), server(b.io);
  auto accepted = acceptor.async_accept(server, asio::use_future);
  client.connect(acceptor.local_endpoint());
  accepted.get();
  client.set_option(tcp::no_delay(true));
  server.set_option(tcp::no_delay(true));
  auto [ti, tr] = zk::net::testing::transport_pair();
  auto sending =
      zk::net::SecureChannel::create(zk::net::Carrier::direct(std::move(client)), std::move(ti));
  auto receiving =
      zk::net::SecureChannel::create(zk::net::Carrier::direct(std::move(server)), std::move(tr));
  (void)file_bytes();
  for (auto _ : state) {
    const auto start = Clock::now();
    auto got = asio::co_spawn(b.io, receive_pieces(&receiving.receiver), asio::use_future);
    (void)a.run(send_pieces(&sending.sender));
    if (got.get() != kFileSize) {
      state.SkipWithError("the data did not arrive");
      return;
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(seconds);
    g.channel_mbps = kFileSize / kMb / seconds;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileSize));
}
BENCHMARK(BM_ChannelOneWay50MB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// ---- The session ----

// A host with its direct listener on Xvfb, and a controller that counts what comes back.
class Session {
 public:
  bool start(const std::string& display) {
    const std::uint16_t port = zk_bench::free_loopback_port();
    auto seams = zorvik::host::session::system_session_seams(display);
    seams.console_user_signed_in = [] { return true; };
    seams.downloads_folder = [folder = downloads.path()] { return folder; };
    auto parts = zk_bench::bench_host_parts(port, std::move(seams), host_.io.get_executor(),
                                            pool_.get_executor(), downloads.path() / "unused");
    auto [host, events] = zorvik::host::Host::create(std::move(parts));
    host_state_ = host;
    events_.emplace(std::move(events));
    host_state_->new_password();
    host_state_->start_services();
    const auto give_up = Clock::now() + 10s;
    while (host_state_->status().direct_port != port) {
      if (Clock::now() > give_up) return false;
      (void)events_->pop_wait_for(20ms);
    }
    peer_ = controller_.run(zk_bench::dial_bench_host(port, host_state_->status().otp));
    if (!peer_) return false;
    asio::co_spawn(controller_.io, read_all(), asio::detached);
    reading_ = true;
    // File access comes with control, 600 ms after the start.
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 10s, [&] { return files_allowed_; });
  }

  // The session ends and the controller has stopped reading before either side goes.
  ~Session() {
    if (!host_state_) return;
    zk_bench::stop_bench_host(*host_state_, *events_);
    if (!reading_) return;
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, 10s, [&] { return ended_; });
  }

  void send(zk::proto::ControllerToHost message) {
    (void)controller_.run(send_one(zk::proto::encode(message)));
  }
  // Offers `bytes` as `name` in 64 KiB pieces, all sent from one task as a controller does.
  void upload(std::uint32_t id, std::string name, std::span<const std::uint8_t> bytes) {
    (void)controller_.run(upload_all(id, std::move(name), bytes));
  }
  // Waits for the end of transfer `id`; answers whether it succeeded.
  bool wait_done(std::uint32_t id) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, 300s, [&] { return done_.contains(id) || ended_; });
    return done_.contains(id) && !done_[id];
  }
  std::size_t fetched() const { return fetched_.load(); }

  zk::testsupport::TempDir downloads;

 private:
  asio::awaitable<int> send_one(std::vector<std::uint8_t> bytes) {
    (void)co_await turns_.send(peer_->channel.sender, bytes);
    co_return 0;
  }
  // Each message is named before it is sent: g++ 12 frees a braced temporary in a co_await
  // expression twice.
  asio::awaitable<int> upload_all(std::uint32_t id, std::string name,
                                  std::span<const std::uint8_t> bytes) {
    const zk::proto::ControllerToHost start = th::UploadStart{id, std::move(name), bytes.size()};
    if (!co_await send_message(start)) co_return 1;
    for (std::size_t at = 0; at < bytes.size(); at += kPiece) {
      const auto piece = bytes.subspan(at, std::min(kPiece, bytes.size() - at));
      const zk::proto::ControllerToHost chunk = th::UploadChunk{id, {piece.begin(), piece.end()}};
      if (!co_await send_message(chunk)) co_return 1;
    }
    const zk::proto::ControllerToHost end = th::UploadEnd{id};
    co_return co_await send_message(end) ? 0 : 1;
  }
  asio::awaitable<bool> send_message(const zk::proto::ControllerToHost& message) {
    const std::vector<std::uint8_t> encoded = zk::proto::encode(message);
    co_return static_cast<bool>(co_await turns_.send(peer_->channel.sender, encoded));
  }
  asio::awaitable<void> read_all() {
    for (;;) {
      auto bytes = co_await peer_->channel.receiver.recv_bytes();
      if (!bytes) break;
      auto message = zk::proto::decode_host_to_controller(*bytes);
      if (!message) continue;
      if (auto* frame = std::get_if<tc::VideoFrame>(&*message)) {
        const auto ack = zk::proto::encode(zk::proto::ControllerToHost{th::VideoAck{frame->frame}});
        if (!co_await turns_.send(peer_->channel.sender, ack)) break;
      } else if (auto* chunk = std::get_if<tc::FetchChunk>(&*message)) {
        fetched_ += chunk->data.size();
      } else if (auto* done = std::get_if<tc::TransferDone>(&*message)) {
        std::lock_guard lock(mutex_);
        done_[done->id] = done->error.has_value();
        changed_.notify_all();
      } else if (auto* access = std::get_if<tc::FileAccess>(&*message)) {
        std::lock_guard lock(mutex_);
        files_allowed_ = access->allowed;
        changed_.notify_all();
      }
    }
    std::lock_guard lock(mutex_);
    ended_ = true;
    changed_.notify_all();
  }

  Loop host_;
  Loop controller_;
  zk::testsupport::SendTurns turns_{controller_.io.get_executor()};
  asio::thread_pool pool_{2};
  std::shared_ptr<zorvik::host::Host> host_state_;
  std::optional<zorvik::host::EventReceiver> events_;
  std::optional<zk::net::secure::ConnectedHost> peer_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::uint32_t, bool> done_;
  bool files_allowed_ = false;
  bool ended_ = false;
  bool reading_ = false;
  std::atomic<std::size_t> fetched_{0};
};

void BM_SessionSendAndFetch50MB(benchmark::State& state) {
  auto xvfb = zk::testsupport::Xvfb::start();
  if (!xvfb) {
    state.SkipWithError("Xvfb cannot start");
    return;
  }
  const auto& bytes = file_bytes();
  Session session;
  if (!session.start(xvfb->display())) {
    state.SkipWithError("the session cannot start");
    return;
  }
  std::uint32_t id = 0;
  for (auto _ : state) {
    const std::size_t idle_kib = status_kib("VmRSS:");
    reset_peak();
    const auto start = Clock::now();
    const std::uint32_t up = ++id;
    session.upload(up, "big-" + std::to_string(up) + ".bin", bytes);
    if (!session.wait_done(up)) {
      state.SkipWithError("the file did not arrive");
      return;
    }
    const auto sent = Clock::now();
    const std::size_t before = session.fetched();
    const std::uint32_t down = ++id;
    const fs::path saved =
        session.downloads.path() / "Zorvik" / ("big-" + std::to_string(up) + ".bin");
    session.send(th::Fetch{down, saved.string()});
    if (!session.wait_done(down) || session.fetched() - before != kFileSize) {
      state.SkipWithError("the file did not come back");
      return;
    }
    const auto fetched = Clock::now();
    const double send_s = std::chrono::duration<double>(sent - start).count();
    const double fetch_s = std::chrono::duration<double>(fetched - sent).count();
    state.SetIterationTime(send_s + fetch_s);
    g.send_mbps = kFileSize / kMb / send_s;
    g.fetch_mbps = kFileSize / kMb / fetch_s;
    g.peak_over_idle_mib =
        (static_cast<double>(status_kib("VmHWM:")) - static_cast<double>(idle_kib)) / 1024.0;
    fs::remove(saved);
  }
  state.counters["send_MBps"] = g.send_mbps;
  state.counters["fetch_MBps"] = g.fetch_mbps;
  state.counters["peak_over_idle_MiB"] = g.peak_over_idle_mib;
}
BENCHMARK(BM_SessionSendAndFetch50MB)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (g.channel_mbps > 0 && g.send_mbps > 0) {
    std::printf(
        "\nhost files: channel %.0f MB/s; sent %.0f MB/s (%.2f of it, target 0.5), fetched %.0f "
        "MB/s (%.2f, target 0.5); host peak %.1f MiB over idle (target 16)\n",
        g.channel_mbps, g.send_mbps, g.send_mbps / g.channel_mbps, g.fetch_mbps,
        g.fetch_mbps / g.channel_mbps, g.peak_over_idle_mib);
  }
  return 0;
}
