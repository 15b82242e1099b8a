// File transfer through a whole controller session over loopback TCP: 50 MB uploaded to a host
// stand-in and 50 MB fetched from it, in MB/s beside a bare secure channel's one-way rate in the
// same run (target: the session at least half the channel's rate), and how much heap the
// transfers add to an idle session (target: at most 8 MiB; the host stand-in in the same
// process is counted too, it holds one piece at a time).
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "../client/tests/session_fixture.hpp"
#include "../net/tests/transport_pair.hpp"
#include "zk/client/upload_files.hpp"
#include "zk/net/secure_channel.hpp"
#include "zk/testsupport/async_runner.hpp"
#include "zk/testsupport/heap_usage.hpp"
#include "zk/testsupport/temp_dir.hpp"

namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
namespace client = zk::client;
namespace tc = zk::proto::to_controller;
namespace th = zk::proto::to_host;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kFileSize = 50'000'000;
constexpr std::size_t kChannelMessage = 5'000'000;

struct Results {
  double channel = 0, upload = 0, fetch = 0;
  double upload_heap = 0, fetch_heap = 0;  // MiB above idle
} g_results;

double mb_per_second(std::size_t bytes, Clock::duration took) {
  return static_cast<double>(bytes) / 1e6 / std::chrono::duration<double>(took).count();
}

// The highest heap use seen while it runs, sampled every millisecond.
class HeapWatch {
 public:
  HeapWatch()
      : thread_([this] {
          while (!stop_) {
            peak_ = std::max(peak_.load(), zk::testsupport::live_heap_bytes());
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          }
        }) {}
  ~HeapWatch() { finish(); }
  std::size_t finish() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    return peak_;
  }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<std::size_t> peak_{0};
  std::thread thread_;
};

// A host that takes uploads without keeping them and answers fetches from one buffer, a piece
// at a time as its channel takes them.
asio::awaitable<void> host_side(client::testing::TcpHost& host,
                                std::shared_ptr<const std::vector<std::uint8_t>> served) {
  auto peer = co_await host.accept(client::testing::password_host());
  if (!peer) co_return;
  auto& sender = peer->channel.sender;
  while (auto message = co_await client::testing::next_from_controller(peer->channel.receiver)) {
    if (auto* end = std::get_if<th::UploadEnd>(&*message)) {
      const zk::proto::HostToController done = tc::TransferDone{end->id, std::nullopt};
      co_await sender.send(done);
    } else if (auto* fetch = std::get_if<th::Fetch>(&*message)) {
      const zk::proto::HostToController start =
          tc::FetchStart{fetch->id, "big.bin", served->size()};
      co_await sender.send(start);
      for (std::size_t at = 0; at < served->size(); at += client::kUploadPiece) {
        const std::size_t n = std::min(client::kUploadPiece, served->size() - at);
        const auto first = served->begin() + static_cast<std::ptrdiff_t>(at);
        const zk::proto::HostToController piece =
            tc::FetchChunk{fetch->id, {first, first + static_cast<std::ptrdiff_t>(n)}};
        co_await sender.send(piece);
      }
      const zk::proto::HostToController done = tc::TransferDone{fetch->id, std::nullopt};
      co_await sender.send(done);
    }
  }
}

client::events::TransferProgress finished(client::testing::WindowProbe& window,
                                          client::SessionShared& shared, std::uint32_t id) {
  while (auto e =
             window.wait_for<client::events::TransferProgress>(shared, std::chrono::minutes(2)))
    if (e->id == id && e->finished) return *e;
  std::fputs("a transfer did not finish\n", stderr);
  std::abort();
}

void BM_SecureChannelOneWay(benchmark::State& state) {
  zk::testsupport::AsyncRunner runner;
  auto [a, b] = runner.tcp_carrier_pair();
  auto [ti, tr] = zk::net::testing::transport_pair();
  auto sender = zk::net::SecureChannel::create(std::move(a), std::move(ti));
  auto receiver = zk::net::SecureChannel::create(std::move(b), std::move(tr));
  const std::vector<std::uint8_t> message(kChannelMessage, 0x42);
  auto send_all = [](zk::net::SecureSender& s,
                     const std::vector<std::uint8_t>& m) -> asio::awaitable<bool> {
    for (std::size_t sent = 0; sent < kFileSize; sent += kChannelMessage)
      if (!co_await s.send_bytes(m)) co_return false;
    co_return true;
  };
  auto take_all = [](zk::net::SecureReceiver& r) -> asio::awaitable<bool> {
    for (std::size_t got = 0; got < kFileSize; got += kChannelMessage)
      if (!co_await r.recv_bytes()) co_return false;
    co_return true;
  };
  for (auto _ : state) {
    const auto began = Clock::now();
    auto received = runner.start(take_all(receiver.receiver));
    auto sent = runner.start(send_all(sender.sender, message));
    if (!sent.get() || !received.get()) {
      state.SkipWithError("the channel failed");
      return;
    }
    const auto took = Clock::now() - began;
    state.SetIterationTime(std::chrono::duration<double>(took).count());
    g_results.channel = mb_per_second(kFileSize, took);
  }
  state.counters["MB/s"] = g_results.channel;
}
BENCHMARK(BM_SecureChannelOneWay)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SessionUploadAndFetch(benchmark::State& state) {
  zk::testsupport::AsyncRunner runner(3);
  zk::testsupport::TempDir dir;
  auto data = std::make_shared<std::vector<std::uint8_t>>(kFileSize);
  for (std::size_t i = 0; i < data->size(); ++i)
    (*data)[i] = static_cast<std::uint8_t>(i * 2654435761u >> 13);
  const fs::path local = dir.path() / "big.bin";
  std::ofstream(local, std::ios::binary)
      .write(reinterpret_cast<const char*>(data->data()),
             static_cast<std::streamsize>(data->size()));

  client::testing::TcpHost host(runner.executor());
  auto host_done = runner.start(
      [](client::testing::TcpHost& h,
         std::shared_ptr<const std::vector<std::uint8_t>> served) -> asio::awaitable<int> {
        co_await host_side(h, std::move(served));
        co_return 0;
      }(host, data));
  auto environment = std::make_shared<client::testing::FakeEnvironment>();
  environment->mode = client::kClipboardOff;
  client::testing::WindowProbe window;
  auto session = client::start_client_session(
      runner.executor(), client::routes::Direct{host.address(), client::testing::kPassword},
      client::testing::test_identity(), environment, window.wake());
  auto& shared = *session.shared;
  if (!window.wait_for<client::events::Connected>(shared) ||
      !client::testing::eventually([&] { return shared.peer_protocol.load() != 0; })) {
    state.SkipWithError("no session");
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const std::size_t idle = zk::testsupport::live_heap_bytes();

  std::uint32_t id = 2'000'000;
  for (auto _ : state) {
    {
      HeapWatch watch;
      const auto began = Clock::now();
      client::UploadInputs upload;
      upload.files = {client::UploadFile{local, "big.bin", true, ++id}};
      upload.bulk = session.bulk;
      upload.shared = session.shared;
      asio::co_spawn(runner.executor(), client::upload_files_task(std::move(upload)),
                     asio::detached);
      (void)finished(window, shared, id);
      g_results.upload = mb_per_second(kFileSize, Clock::now() - began);
      g_results.upload_heap =
          static_cast<double>(watch.finish() - std::min(watch.finish(), idle)) / (1 << 20);
    }
    {
      HeapWatch watch;
      const auto began = Clock::now();
      shared.pending_fetches.lock()->emplace(++id,
                                             client::PendingFetch{dir.path() / "back.bin", true});
      session.send(th::Fetch{id, "big.bin"});
      const auto done = finished(window, shared, id);
      g_results.fetch = mb_per_second(kFileSize, Clock::now() - began);
      g_results.fetch_heap =
          static_cast<double>(watch.finish() - std::min(watch.finish(), idle)) / (1 << 20);
      if (done.error || fs::file_size(dir.path() / "back.bin") != kFileSize) {
        state.SkipWithError("the fetched file is not whole");
        break;
      }
    }
    (void)window.seen();
  }
  state.counters["upload_MB/s"] = g_results.upload;
  state.counters["fetch_MB/s"] = g_results.fetch;
  state.counters["upload_heap_MiB"] = g_results.upload_heap;
  state.counters["fetch_heap_MiB"] = g_results.fetch_heap;
  session.stop->notify();
  (void)window.wait_for<client::events::Ended>(shared);
  (void)host_done.get();
}
BENCHMARK(BM_SessionUploadAndFetch)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (g_results.channel > 0 && g_results.upload > 0) {
    std::printf(
        "client files: upload %.0f MB/s, fetch %.0f MB/s, secure channel %.0f MB/s: %.2f and "
        "%.2f of it (target >= 0.5); heap above idle %.1f MiB uploading, %.1f MiB fetching "
        "(target <= 8)\n",
        g_results.upload, g_results.fetch, g_results.channel, g_results.upload / g_results.channel,
        g_results.fetch / g_results.channel, g_results.upload_heap, g_results.fetch_heap);
  }
  return 0;
}
