// The upload task with its file work on a pool the test runs one job at a time, and a clock the
// test moves: the messages the host gets, the events the window gets, stops and failures.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <future>
#include <map>
#include <thread>

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include "session_fixture.hpp"
#include "zk/client/upload_files.hpp"
#include "zk/testsupport/async_runner.hpp"
#include "zk/testsupport/temp_dir.hpp"

namespace zk::client {
namespace {

using namespace testing;
namespace fs = std::filesystem;
namespace th = proto::to_host;
using proto::ControllerToHost;
using testsupport::AsyncRunner;
using testsupport::TempDir;

std::string pattern(std::size_t size, char seed) {
  std::string s(size, '\0');
  for (std::size_t i = 0; i < size; ++i)
    s[i] = static_cast<char>(seed + i * 7 % 251);
  return s;
}

// A clock that moves only when told and counts how often it is read, so that a test knows the
// task has passed a look at the time.
class CountingClock final : public Clock {
 public:
  time_point now() const override {
    std::lock_guard lock(mutex_);
    ++reads_;
    read_.notify_all();
    return clock_.now();
  }
  std::chrono::system_clock::time_point wall_now() const override { return clock_.wall_now(); }
  asio::awaitable<bool> sleep_until(time_point deadline) const override {
    return clock_.sleep_until(deadline);
  }
  void advance(duration step) { clock_.advance(step); }
  // Waits until the clock has been read `count` times.
  bool wait_reads(int count) const {
    std::unique_lock lock(mutex_);
    return read_.wait_for(lock, kWaitLimit, [&] { return reads_ >= count; });
  }

 private:
  ManualClock clock_;
  mutable std::mutex mutex_;
  mutable std::condition_variable read_;
  mutable int reads_ = 0;
};

struct Upload {
  explicit Upload(AsyncRunner& runner, std::uint16_t protocol = proto::kProtocolVersion,
                  std::size_t capacity = 0)
      : runner_(runner) {
    shared->peer_protocol.store(protocol);
    auto [tx, rx] = base::make_queue<ControllerToHost>(capacity);
    bulk_tx = std::move(tx);
    bulk = std::move(rx);
  }

  void start(std::vector<UploadFile> files) {
    UploadInputs inputs{std::move(files), std::move(bulk_tx), shared, pool.get_executor(), clock};
    auto run = [](UploadInputs in,
                  std::shared_ptr<std::atomic<bool>> flag) -> asio::awaitable<std::monostate> {
      co_await upload_files_task(std::move(in));
      flag->store(true);
      co_return std::monostate{};
    };
    done = runner_.start(run(std::move(inputs), ended));
  }
  // Takes one message off the queue, making room for the next.
  void pop() {
    auto m = bulk.pop_wait();
    ASSERT_TRUE(m);
    collected.push_back(std::move(*m));
  }
  // Lets the task run to its end, taking every message it sends.
  void finish() {
    ASSERT_TRUE(eventually([&] {
      take_all();
      return ended->load();
    }));
    done->get();
    take_all();
  }
  void take_all() {
    while (auto m = bulk.try_pop())
      collected.push_back(std::move(*m));
  }

  std::vector<ControllerToHost> messages() {
    take_all();
    return collected;
  }
  std::vector<events::TransferProgress> events() {
    std::vector<events::TransferProgress> out;
    for (auto& e : shared->take_events())
      out.push_back(std::get<events::TransferProgress>(e));
    return out;
  }

  AsyncRunner& runner_;
  asio::thread_pool pool{1};
  std::shared_ptr<SessionShared> shared = std::make_shared<SessionShared>();
  std::shared_ptr<CountingClock> clock = std::make_shared<CountingClock>();
  base::Sender<ControllerToHost> bulk_tx;
  base::Receiver<ControllerToHost> bulk;
  std::optional<AsyncRunner::Handle<std::monostate>> done;
  std::shared_ptr<std::atomic<bool>> ended = std::make_shared<std::atomic<bool>>(false);
  std::vector<ControllerToHost> collected;
};

// What the host would write, per id, from the chunks.
std::map<std::uint32_t, std::string> contents(const std::vector<ControllerToHost>& messages) {
  std::map<std::uint32_t, std::string> out;
  for (const auto& m : messages)
    if (auto* c = std::get_if<th::UploadChunk>(&m))
      out[c->id].append(c->data.begin(), c->data.end());
  return out;
}

std::vector<std::size_t> tags(const std::vector<ControllerToHost>& messages) {
  std::vector<std::size_t> out;
  for (const auto& m : messages)
    out.push_back(m.index());
  return out;
}

constexpr std::size_t kStartOld = 11, kChunk = 12, kEnd = 13, kStartTo = 22;

TEST(UploadFiles, OlderHostsGetTheFilesOwnNameNewerOnesThePathAndTheChoice) {
  AsyncRunner runner;
  TempDir dir;
  const std::string data = pattern(100'000, 'a');
  const auto path = dir.write("notes.txt", data);
  for (std::uint16_t protocol : {5, 6}) {
    SCOPED_TRACE(protocol);
    Upload u(runner, protocol);
    u.start({UploadFile{path, "docs/2024/notes.txt", true, 7}});
    u.finish();
    const auto messages = u.messages();
    ASSERT_EQ(tags(messages), (std::vector<std::size_t>{protocol >= 6 ? kStartTo : kStartOld,
                                                        kChunk, kChunk, kEnd}));
    if (protocol >= 6) {
      EXPECT_EQ(std::get<th::UploadTo>(messages[0]),
                (th::UploadTo{7, "docs/2024/notes.txt", 100'000, true}));
    } else {
      EXPECT_EQ(std::get<th::UploadStart>(messages[0]), (th::UploadStart{7, "notes.txt", 100'000}));
    }
    EXPECT_EQ(std::get<th::UploadChunk>(messages[1]).data.size(), kUploadPiece);
    EXPECT_EQ(contents(messages)[7], data);
    EXPECT_EQ(std::get<th::UploadEnd>(messages[3]).id, 7u);
    // Sent in no time: only the end of the file is told, and the host's answer finishes it.
    const auto events = u.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, "notes.txt");
    EXPECT_EQ(events[0].bytes, 100'000u);
    EXPECT_EQ(events[0].total, 100'000u);
    EXPECT_FALSE(events[0].finished);
    EXPECT_EQ(events[0].error, std::nullopt);
  }
}

TEST(UploadFiles, EachFileEndsOnItsOwnWhateverTheOthersDo) {
  AsyncRunner runner;
  TempDir dir;
  const auto empty = dir.write("empty.txt", "");
  const auto one = dir.write("one.txt", "1");
  const fs::path fifo = dir.path() / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_directory(dir.path() / "folder");
  Upload u(runner);
  u.start({UploadFile{empty, "empty.txt", false, 1},
           UploadFile{dir.path() / "missing.txt", "m", false, 2},
           UploadFile{fifo, "pipe", false, 3},
           UploadFile{dir.path() / "folder", "folder", false, 4}, UploadFile{"/", "root", false, 5},
           UploadFile{one, "one.txt", false, 6}});
  u.finish();
  const auto messages = u.messages();
  EXPECT_EQ(messages,
            (std::vector<ControllerToHost>{th::UploadTo{1, "empty.txt", 0, false}, th::UploadEnd{1},
                                           th::UploadTo{6, "one.txt", 1, false},
                                           th::UploadChunk{6, {'1'}}, th::UploadEnd{6}}));
  const auto events = u.events();
  ASSERT_EQ(events.size(), 6u);
  const auto failed = [](std::string name, std::string error, std::uint32_t id) {
    return events::TransferProgress{std::move(name), std::move(error), 0, 0, id, true};
  };
  auto same = [](const events::TransferProgress& a, const events::TransferProgress& b) {
    return a.name == b.name && a.error == b.error && a.bytes == b.bytes && a.total == b.total &&
           a.id == b.id && a.finished == b.finished;
  };
  EXPECT_TRUE(same(events[0], {"empty.txt", std::nullopt, 0, 0, 1, false}));
  EXPECT_TRUE(same(events[1], failed("missing.txt", os_error(ENOENT).chained_text(), 2)));
  EXPECT_TRUE(same(events[2], failed("pipe", "not a regular file", 3)));
  EXPECT_TRUE(same(events[3], failed("folder", "not a regular file", 4)));
  EXPECT_TRUE(same(events[4], failed("file", "not a regular file", 5)))
      << "a path without a last component";
  EXPECT_TRUE(same(events[5], {"one.txt", std::nullopt, 1, 1, 6, false}));
}

TEST(UploadFiles, ProgressIsToldOnlyAfterMoreThanAQuarterSecond) {
  AsyncRunner runner;
  TempDir dir;
  const auto path = dir.write("five.bin", pattern(5 * kUploadPiece, 'q'));
  // Room for one message: a piece goes only once the test takes the message before it, by
  // which time the clock has moved.
  Upload u(runner, proto::kProtocolVersion, 1);
  u.start({UploadFile{path, "five.bin", false, 3}});
  using std::chrono::milliseconds;
  const milliseconds moves[] = {milliseconds(0), milliseconds(100), milliseconds(100),
                                milliseconds(100), milliseconds(250)};
  for (int k = 0; k < 5; ++k) {
    // The start of the file (or the last piece) has been timed.
    ASSERT_TRUE(u.clock->wait_reads(k + 1));
    u.clock->advance(moves[k]);
    u.pop();
  }
  u.finish();
  std::vector<std::uint64_t> told;
  for (const auto& e : u.events())
    told.push_back(e.bytes);
  // After the fourth piece 300 ms had passed; 250 ms after that is not more than 250 ms.
  EXPECT_EQ(told, (std::vector<std::uint64_t>{4 * kUploadPiece, 5 * kUploadPiece}));
  EXPECT_EQ(tags(u.messages()).size(), 7u);
}

TEST(UploadFiles, AStoppedFileEndsWithoutAWordAndTheNextOneGoes) {
  AsyncRunner runner;
  TempDir dir;
  const auto big = dir.write("big.bin", pattern(10 * kUploadPiece, 'b'));
  const auto next = dir.write("next.txt", "next");
  {
    SCOPED_TRACE("stopped mid-file");
    Upload u(runner, proto::kProtocolVersion, 1);
    u.start({UploadFile{big, "big.bin", false, 1}, UploadFile{next, "next.txt", false, 2}});
    u.pop();  // the start
    u.pop();  // the first piece
    u.shared->uploads.lock()->stopped.insert(1);
    u.finish();
    const auto messages = u.messages();
    // At most one more piece was on its way.
    const auto first = contents(messages)[1];
    EXPECT_TRUE(first.size() == kUploadPiece || first.size() == 2 * kUploadPiece) << first.size();
    EXPECT_EQ(first, pattern(10 * kUploadPiece, 'b').substr(0, first.size()));
    EXPECT_EQ(std::count(messages.begin(), messages.end(), ControllerToHost{th::UploadEnd{1}}), 0);
    EXPECT_EQ(contents(messages)[2], "next");
    EXPECT_EQ(messages.back(), ControllerToHost{th::UploadEnd{2}});
    const auto events = u.events();
    ASSERT_EQ(events.size(), 1u) << "nothing for the stopped file";
    EXPECT_EQ(events[0].id, 2u);
    EXPECT_TRUE(u.shared->uploads.lock()->stopped.empty()) << "the id goes with its file";
    EXPECT_TRUE(u.shared->uploads.lock()->running.empty());
  }
  {
    SCOPED_TRACE("stopped before its first piece");
    Upload u(runner);
    u.shared->uploads.lock()->stopped.insert(1);
    u.start({UploadFile{big, "big.bin", false, 1}});
    u.finish();
    EXPECT_EQ(tags(u.messages()), (std::vector<std::size_t>{kStartTo}));
    EXPECT_TRUE(u.events().empty());
  }
}

TEST(UploadFiles, ACancelledFileEndsShortOrNeverStarts) {
  AsyncRunner runner;
  TempDir dir;
  const auto big = dir.write("big.bin", pattern(10 * kUploadPiece, 'b'));
  const auto later = dir.write("later.txt", "later");
  const auto next = dir.write("next.txt", "next");
  Upload u(runner, proto::kProtocolVersion, 1);
  // The second file is given up before its turn.
  u.shared->cancelled_transfers.lock()->insert(2);
  u.start({UploadFile{big, "big.bin", false, 1}, UploadFile{later, "later.txt", false, 2},
           UploadFile{next, "next.txt", false, 3}});
  u.pop();  // the start
  u.pop();  // the first piece
  u.shared->cancelled_transfers.lock()->insert(1);
  u.finish();
  const auto messages = u.messages();
  // The end follows at most one more piece: the host sees it short and removes its part.
  const auto first = contents(messages)[1];
  EXPECT_LT(first.size(), 10 * kUploadPiece);
  EXPECT_EQ(std::count(messages.begin(), messages.end(), ControllerToHost{th::UploadEnd{1}}), 1);
  for (const auto& m : messages) {
    if (auto* start = std::get_if<th::UploadTo>(&m)) {
      EXPECT_NE(start->id, 2u);
    }
  }
  EXPECT_EQ(contents(messages)[3], "next");
  EXPECT_EQ(messages.back(), ControllerToHost{th::UploadEnd{3}});
  for (const auto& e : u.events())
    EXPECT_EQ(e.id, 3u) << "the window ends the records it gave up";
}

TEST(UploadFiles, AClosedQueueFailsTheFileAndEveryOneAfterIt) {
  AsyncRunner runner;
  TempDir dir;
  const auto big = dir.write("big.bin", pattern(4 * kUploadPiece, 'c'));
  const auto small = dir.write("small.txt", "s");
  Upload u(runner, proto::kProtocolVersion, 1);
  u.start({UploadFile{big, "big.bin", false, 1}, UploadFile{small, "small.txt", false, 2}});
  u.pop();  // the start
  u.bulk.close();
  u.finish();
  const auto events = u.events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].id, 1u);
  EXPECT_EQ(events[0].error, "channel closed");
  EXPECT_TRUE(events[0].finished);
  EXPECT_EQ(events[0].bytes, 0u);
  EXPECT_EQ(events[1].id, 2u);
  EXPECT_EQ(events[1].error, "channel closed");
}

TEST(UploadFiles, AFileThatGrowsStopsAtItsAnnouncedSize) {
  AsyncRunner runner;
  TempDir dir;
  const auto path = dir.write("growing.log", pattern(kUploadPiece + 10, 'g'));
  Upload u(runner, proto::kProtocolVersion, 1);
  u.start({UploadFile{path, "growing.log", false, 4}});
  u.pop();  // the start: the size was read before it
  std::ofstream(path, std::ios::app) << pattern(3 * kUploadPiece, 'h');
  u.finish();
  const auto messages = u.messages();
  EXPECT_EQ(tags(messages), (std::vector<std::size_t>{kStartTo, kChunk, kChunk, kEnd}));
  EXPECT_EQ(contents(messages)[4], pattern(kUploadPiece + 10, 'g'));
}

TEST(FileWork, DrainingWaitsForEveryJobQueuedBeforeAndOnEachThread) {
  // Slow jobs on both threads and more behind them: none may still run once the drain returns.
  std::atomic<int> finished{0};
  constexpr int kJobs = 6;
  for (int i = 0; i < kJobs; ++i) {
    boost::asio::post(file_work_executor(), [&finished, i] {
      std::this_thread::sleep_for(std::chrono::milliseconds(i % 2 == 0 ? 150 : 20));
      finished.fetch_add(1);
    });
  }
  drain_file_work();
  EXPECT_EQ(finished.load(), kJobs);
  // The pool goes on taking work afterwards.
  std::promise<void> ran;
  boost::asio::post(file_work_executor(), [&ran] { ran.set_value(); });
  EXPECT_EQ(ran.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

}  // namespace
}  // namespace zk::client
