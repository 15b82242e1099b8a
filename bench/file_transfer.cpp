// File transfer as the file transfer window does it, beside the session library's bare path, in
// one run over a real host's direct door on loopback: MB/s of one 200 MB file and of 2,000 files
// of 16 KiB, sent and fetched. The window path goes through `FileTransferWindow` (its
// `frame_work` called at each event, and every 100 ms while it is busy, as a window's frame
// would be); the bare path is `upload_files_task` for sending and fetches registered in
// `pending_fetches`, four in flight, for fetching. Target: the window at least 0.9 of the bare
// rate in each case (medians of three rounds).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/thread_pool.hpp>

#include "../client/tests/session_fixture.hpp"
#include "bench_host.hpp"
#include "zk/client/upload_files.hpp"
#include "zk/testsupport/async_runner.hpp"
#include "zk/testsupport/temp_dir.hpp"
#include "zk/testsupport/xvfb.hpp"
#include "zorvik/gui/files/file_transfer_window.hpp"

namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
namespace client = zk::client;
namespace ev = zk::client::events;
namespace th = zk::proto::to_host;
using zorvik::gui::files::FileLink;
using zorvik::gui::files::FileTransferWindow;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr std::size_t kBigSize = 200'000'000;
constexpr std::size_t kSmallCount = 2'000;
constexpr std::size_t kSmallSize = 16 * 1024;
// A window repaints this often while a transfer runs, events or not.
constexpr auto kFramePeriod = 100ms;
constexpr auto kGiveUp = 300s;

// Each case runs kRounds times, the two paths taking turns, and keeps the median of each: one
// run on a shared machine is too easily disturbed.
constexpr int kRounds = 3;

struct Rates {
  double bare = 0, window = 0;
  std::vector<double> bares, windows;
  void add(double b, double w) {
    bares.push_back(b);
    windows.push_back(w);
    bare = median(bares);
    window = median(windows);
  }
  static double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  }
};
struct Results {
  Rates big_send, big_fetch, small_send, small_fetch;
} g;

void write_bytes(const fs::path& path, std::size_t size, std::uint64_t seed) {
  std::vector<char> bytes(size);
  std::uint64_t state = seed;
  for (auto& b : bytes) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    b = static_cast<char>(state >> 56);
  }
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(size));
}

double mb_per_second(std::uint64_t bytes, Clock::duration took) {
  return static_cast<double>(bytes) / 1e6 / std::chrono::duration<double>(took).count();
}

// The session's events as a window takes them: woken by the session, or after a frame's wait.
class EventPump {
 public:
  client::Wake wake() {
    return [state = state_] {
      std::lock_guard lock(state->mutex);
      ++state->wakes;
      state->changed.notify_all();
    };
  }
  // Hands every event to `handle`, then calls `frame`, until `done` holds; false on giving up.
  bool run(client::SessionShared& shared, const std::function<void(client::ViewerEvent&)>& handle,
           const std::function<void()>& frame, const std::function<bool()>& done) {
    const auto give_up = Clock::now() + kGiveUp;
    for (;;) {
      int seen = 0;
      {
        std::lock_guard lock(state_->mutex);
        seen = state_->wakes;
      }
      for (auto& event : shared.take_events())
        handle(event);
      frame();
      if (done()) return true;
      if (Clock::now() > give_up) return false;
      std::unique_lock lock(state_->mutex);
      state_->changed.wait_for(lock, kFramePeriod, [&] { return state_->wakes != seen; });
    }
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    int wakes = 0;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// A host sharing an Xvfb screen with its direct door on loopback, and one controller session.
class Link {
 public:
  bool start(const std::string& display) {
    const std::uint16_t port = zk_bench::free_loopback_port();
    auto seams = zorvik::host::session::system_session_seams(display);
    seams.console_user_signed_in = [] { return true; };
    auto parts = zk_bench::bench_host_parts(port, std::move(seams), host_io_.executor(),
                                            pool_.get_executor(), data_.path());
    auto [host, events] = zorvik::host::Host::create(std::move(parts));
    host_ = host;
    events_.emplace(std::move(events));
    host_->new_password();
    host_->start_services();
    const auto give_up = Clock::now() + 10s;
    while (host_->status().direct_port != port) {
      if (Clock::now() > give_up) return false;
      (void)events_->pop_wait_for(20ms);
    }
    environment_->mode = client::kClipboardOff;
    session_.emplace(client::start_client_session(
        client_io_.executor(),
        client::routes::Direct{"127.0.0.1:" + std::to_string(port), host_->status().otp},
        client::testing::test_identity(), environment_, pump.wake()));
    // File access comes with control, a moment after the start.
    bool allowed = false;
    return pump.run(
        *session_->shared,
        [&](client::ViewerEvent& e) {
          if (auto* access = std::get_if<ev::FileAccess>(&e)) allowed = access->granted;
        },
        [] {}, [&] { return allowed && session_->shared->peer_protocol.load() != 0; });
  }
  ~Link() {
    if (session_) session_->stop->notify();
    if (host_) zk_bench::stop_bench_host(*host_, *events_);
  }
  client::ClientSession& session() { return *session_; }
  client::SessionShared& shared() { return *session_->shared; }
  FileLink file_link() { return FileLink{&*session_, client_io_.executor()}; }
  asio::any_io_executor runtime() { return client_io_.executor(); }

  EventPump pump;

 private:
  zk::testsupport::TempDir data_;
  zk::testsupport::AsyncRunner host_io_{2};
  zk::testsupport::AsyncRunner client_io_{2};
  asio::thread_pool pool_{2};
  std::shared_ptr<zorvik::host::Host> host_;
  std::optional<zorvik::host::EventReceiver> events_;
  std::shared_ptr<client::testing::FakeEnvironment> environment_ =
      std::make_shared<client::testing::FakeEnvironment>();
  std::optional<client::ClientSession> session_;
};

// Files found under `folder`, in the order the folder gives them.
std::vector<fs::path> files_in(const fs::path& folder) {
  std::vector<fs::path> out;
  for (const auto& entry : fs::directory_iterator(folder))
    out.push_back(entry.path());
  return out;
}

std::uint64_t bytes_under(const fs::path& path) {
  if (fs::is_regular_file(path)) return fs::file_size(path);
  std::uint64_t n = 0;
  for (const auto& entry : fs::recursive_directory_iterator(path))
    if (entry.is_regular_file()) n += entry.file_size();
  return n;
}

// What earlier steps wrote reaches the disk before the clock starts, so that no step pays for
// the one before it.
void settle() {
  ::sync();
}

class Bench {
 public:
  Bench(Link& link, const fs::path& root) : link_(link), root_(root) {}

  // The bare send: the upload task with every file, to `remote_folder` on the host.
  Clock::duration bare_send(const std::vector<fs::path>& files, const fs::path& remote_folder) {
    client::UploadInputs inputs;
    std::set<std::uint32_t> open;
    for (const fs::path& f : files) {
      const std::uint32_t id = next_bare_++;
      inputs.files.push_back({f, (remote_folder / f.filename()).string(), false, id});
      open.insert(id);
    }
    inputs.bulk = link_.session().bulk;
    inputs.shared = link_.session().shared;
    settle();
    const auto began = Clock::now();
    asio::co_spawn(link_.runtime(), client::upload_files_task(std::move(inputs)), asio::detached);
    const bool ok = link_.pump.run(
        link_.shared(), [&](client::ViewerEvent& e) { finished(e, open); }, [] {},
        [&] { return open.empty(); });
    return checked(ok, began);
  }

  // The bare fetch: each remote file registered and asked for, four at a time.
  Clock::duration bare_fetch(const std::vector<std::string>& remote, const fs::path& local_folder) {
    fs::create_directories(local_folder);
    std::deque<std::string> waiting(remote.begin(), remote.end());
    std::set<std::uint32_t> open;
    const auto start_more = [&] {
      while (open.size() < 4 && !waiting.empty()) {
        const std::uint32_t id = next_bare_++;
        const fs::path local = local_folder / fs::path(waiting.front()).filename();
        link_.shared().pending_fetches.lock()->emplace(id, client::PendingFetch{local, false});
        link_.session().send(th::Fetch{id, waiting.front()});
        waiting.pop_front();
        open.insert(id);
      }
    };
    settle();
    const auto began = Clock::now();
    start_more();
    const bool ok = link_.pump.run(
        link_.shared(),
        [&](client::ViewerEvent& e) {
          finished(e, open);
          start_more();
        },
        [] {}, [&] { return open.empty() && waiting.empty(); });
    return checked(ok, began);
  }

  // The window's send: the local pane shows `local_folder`, `names` are sent into the remote
  // pane's folder.
  Clock::duration window_send(const fs::path& local_folder, const std::vector<std::string>& names,
                              const fs::path& remote_folder) {
    auto window = make_window(local_folder);
    window->remote.path = remote_folder.string();
    settle();
    const auto began = Clock::now();
    window->transfer_selection(link_.file_link(), true, names);
    return run_window(*window, began);
  }

  // The window's fetch: the remote pane shows the host's listing of `remote_folder` (asked for
  // before the clock starts), `names` are fetched into `local_folder`.
  Clock::duration window_fetch(const fs::path& remote_folder, const std::vector<std::string>& names,
                               const fs::path& local_folder) {
    fs::create_directories(local_folder);
    auto window = make_window(local_folder);
    window->awaited_listings.push_back({remote_folder.string(), std::nullopt});
    link_.session().send(th::ListFolder{remote_folder.string()});
    if (!link_.pump.run(
            link_.shared(), [&](client::ViewerEvent& e) { hand_over(*window, e); }, [] {},
            [&] { return window->awaited_listings.empty(); })) {
      std::fputs("the host did not list its folder\n", stderr);
      std::abort();
    }
    settle();
    const auto began = Clock::now();
    window->transfer_selection(link_.file_link(), false, names);
    return run_window(*window, began);
  }

 private:
  std::unique_ptr<FileTransferWindow> make_window(const fs::path& local_folder) {
    auto window = std::make_unique<FileTransferWindow>("bench", local_folder);
    window->next_id = next_window_;
    window->wake = link_.pump.wake();
    return window;
  }

  void hand_over(FileTransferWindow& window, client::ViewerEvent& e) {
    const FileLink link = link_.file_link();
    if (auto* listing = std::get_if<ev::FolderListing>(&e)) {
      window.on_listing(link, listing->listing.path, listing->listing.entries,
                        listing->listing.error);
    } else if (auto* t = std::get_if<ev::TransferProgress>(&e)) {
      if (t->finished && t->error) failed(*t->error);
      (void)window.finish_transfer(t->id, t->name, t->finished, t->error, t->bytes, t->total);
    }
  }

  Clock::duration run_window(FileTransferWindow& window, Clock::time_point began) {
    const FileLink link = link_.file_link();
    const bool ok = link_.pump.run(
        link_.shared(),
        [&](client::ViewerEvent& e) {
          hand_over(window, e);
          window.frame_work(link, true);
        },
        [&] { window.frame_work(link, true); }, [&] { return !window.busy(); });
    next_window_ = window.next_id;
    for (const auto& [id, record] : window.transfers)
      if (record.error) failed(*record.error);
    return checked(ok, began);
  }

  void finished(const client::ViewerEvent& e, std::set<std::uint32_t>& open) {
    const auto* t = std::get_if<ev::TransferProgress>(&e);
    if (t == nullptr || !t->finished) return;
    if (t->error) failed(*t->error);
    open.erase(t->id);
  }
  [[noreturn]] static void failed(const std::string& error) {
    std::fprintf(stderr, "a transfer failed: %s\n", error.c_str());
    std::abort();
  }
  static Clock::duration checked(bool ok, Clock::time_point began) {
    if (!ok) {
      std::fputs("the transfers did not end\n", stderr);
      std::abort();
    }
    return Clock::now() - began;
  }

  Link& link_;
  fs::path root_;
  std::uint32_t next_bare_ = 1'000'000;
  std::uint32_t next_window_ = zorvik::gui::files::kFirstTransferId;
};

void expect_bytes(const fs::path& path, std::uint64_t bytes) {
  if (bytes_under(path) != bytes) {
    std::fprintf(stderr, "%s holds %llu bytes, not %llu\n", path.c_str(),
                 static_cast<unsigned long long>(bytes_under(path)),
                 static_cast<unsigned long long>(bytes));
    std::abort();
  }
}

void BM_FileTransferWindowBesideTheBarePath(benchmark::State& state) {
  auto xvfb = zk::testsupport::Xvfb::start();
  if (!xvfb) {
    state.SkipWithError("Xvfb cannot start");
    return;
  }
  zk::testsupport::TempDir here, there;
  const fs::path local = here.path() / "local", small = local / "small";
  fs::create_directories(small);
  write_bytes(local / "big.bin", kBigSize, 7);
  for (std::size_t i = 0; i < kSmallCount; ++i)
    write_bytes(small / fmt::format("f{:04}.bin", i), kSmallSize, i + 11);
  const std::uint64_t small_bytes = kSmallCount * kSmallSize;
  std::vector<std::string> small_names;
  for (const fs::path& f : files_in(small))
    small_names.push_back(f.filename().string());

  Link link;
  if (!link.start(xvfb->display())) {
    state.SkipWithError("the session cannot start");
    return;
  }
  Bench bench(link, here.path());
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round) {
      // One 200 MB file each way: sent by each path into its own folder there, then the bare
      // path's copy fetched back by each path into its own folder here.
      const fs::path bare_up = there.path() / "bare", window_up = there.path() / "window";
      fs::create_directories(bare_up);
      fs::create_directories(window_up);
      // The paths take turns at going first, so that neither always finds the other's traces.
      const bool window_first = round % 2 == 1;
      const auto both = [&](Rates& rates, std::uint64_t bytes, const std::function<void()>& tidy,
                            const std::function<Clock::duration()>& bare_step,
                            const std::function<Clock::duration()>& window_step) {
        double bare = 0, window = 0;
        for (int turn = 0; turn < 2; ++turn) {
          if ((turn == 0) != window_first) {
            bare = mb_per_second(bytes, bare_step());
          } else {
            window = mb_per_second(bytes, window_step());
          }
          tidy();
        }
        rates.add(bare, window);
      };
      both(
          g.big_send, kBigSize, [] {},
          [&] {
            const auto took = bench.bare_send({local / "big.bin"}, bare_up);
            expect_bytes(bare_up / "big.bin", kBigSize);
            return took;
          },
          [&] {
            const auto took = bench.window_send(local, {"big.bin"}, window_up);
            expect_bytes(window_up / "big.bin", kBigSize);
            fs::remove(window_up / "big.bin");
            return took;
          });
      const auto tidy_here = [&] {
        fs::remove_all(here.path() / "bare");
        fs::remove_all(here.path() / "window");
      };
      both(
          g.big_fetch, kBigSize, tidy_here,
          [&] {
            const auto took =
                bench.bare_fetch({(bare_up / "big.bin").string()}, here.path() / "bare");
            expect_bytes(here.path() / "bare" / "big.bin", kBigSize);
            return took;
          },
          [&] {
            const auto took = bench.window_fetch(bare_up, {"big.bin"}, here.path() / "window");
            expect_bytes(here.path() / "window" / "big.bin", kBigSize);
            return took;
          });
      fs::remove(bare_up / "big.bin");

      // 2,000 files of 16 KiB each way, the same way: the window sends and fetches the names of a
      // folder's files, as a person selecting them all does.
      fs::create_directories(bare_up / "small");
      both(
          g.small_send, small_bytes, [] {},
          [&] {
            const auto took = bench.bare_send(files_in(small), bare_up / "small");
            expect_bytes(bare_up / "small", small_bytes);
            return took;
          },
          [&] {
            const auto took = bench.window_send(small, small_names, window_up);
            expect_bytes(window_up, small_bytes);
            fs::remove_all(window_up);
            fs::create_directories(window_up);
            return took;
          });
      std::vector<std::string> remote;
      for (const std::string& name : small_names)
        remote.push_back((bare_up / "small" / name).string());
      both(
          g.small_fetch, small_bytes, tidy_here,
          [&] {
            const auto took = bench.bare_fetch(remote, here.path() / "bare");
            expect_bytes(here.path() / "bare", small_bytes);
            return took;
          },
          [&] {
            const auto took =
                bench.window_fetch(bare_up / "small", small_names, here.path() / "window");
            expect_bytes(here.path() / "window", small_bytes);
            return took;
          });
      fs::remove_all(bare_up);
    }
  }
  const auto put = [&](const char* name, const Rates& r) {
    state.counters[std::string(name) + "_bare_MB/s"] = r.bare;
    state.counters[std::string(name) + "_window_MB/s"] = r.window;
  };
  put("big_send", g.big_send);
  put("big_fetch", g.big_fetch);
  put("small_send", g.small_send);
  put("small_fetch", g.small_fetch);
}
BENCHMARK(BM_FileTransferWindowBesideTheBarePath)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (g.big_send.bare > 0) {
    std::printf(
        "\nfile transfer, window beside the bare path (medians of %d rounds; target: at least 0.90 "
        "of it):\n",
        kRounds);
    const auto line = [](const char* what, const Rates& r) {
      std::printf("  %-28s bare %7.1f MB/s, window %7.1f MB/s: %.2f\n", what, r.bare, r.window,
                  r.window / r.bare);
    };
    line("one 200 MB file sent", g.big_send);
    line("one 200 MB file fetched", g.big_fetch);
    line("2,000 files of 16 KiB sent", g.small_send);
    line("2,000 files of 16 KiB fetched", g.small_fetch);
  }
  return 0;
}
