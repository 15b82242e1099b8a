// A session against a controller that misbehaves: one that stops reading, falls silent, floods
// fetches or sends texts no honest one would. The session stays within its bounds and ends when
// it should.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "session_harness.hpp"
#include "test_files.hpp"
#include "zk/testsupport/log_capture.hpp"

namespace zorvik::host::session::testing {
namespace {

namespace fs = std::filesystem;
namespace tc = zk::proto::to_controller;
namespace th = zk::proto::to_host;
using namespace std::chrono_literals;

HarnessOptions with_files(bool read = true) {
  HarnessOptions o;
  o.password_slot = 1;
  o.read = read;
  return o;
}

bool registered(SessionHarness& h) {
  return !h.host->status().sessions.empty();
}

// Waits (real time, at most `limit`) until the session is no longer registered, letting its
// last moment on the driven clock pass.
bool unregistered_within(SessionHarness& h, std::chrono::milliseconds limit) {
  const auto give_up = std::chrono::steady_clock::now() + limit;
  while (registered(h)) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    const Instant deadline = h.clock->now() + kFinalSendTime;
    if (h.clock->wait_for_deadline(deadline, 5ms)) h.clock->advance(kFinalSendTime);
  }
  return true;
}

TEST(SessionBounds, SendingThisComputersClipboardToAControllerThatDoesNotReadEndsWhenToldTo) {
  // Each round: a clipboard of 32 pieces, a controller that takes nothing, then the end.
  for (const bool stop_sharing : {false, true, false, true}) {
    HarnessOptions o;
    o.read = false;
    o.carrier_frames = 4;
    SessionHarness h(o);
    h.start();
    ASSERT_TRUE(h.clock->wait_for_blocked(1));
    ASSERT_TRUE(h.host->set_clipboard_shared(h.session_id(), true));
    h.clipboard->with([](auto& b) { b.copy_from_elsewhere(std::string(8'000'000, 'c')); });
    h.send(th::GetClipboard{1});
    // The pieces wait for room that never comes; the writer is stuck on the full carrier.
    std::this_thread::sleep_for(50ms);
    if (stop_sharing) {
      h.host->stop_sharing();
    } else {
      h.host->disconnect_all();
    }
    EXPECT_TRUE(unregistered_within(h, 30s)) << (stop_sharing ? "stop sharing" : "disconnect");
    // Whatever happened, reading lets everything go.
    h.start_reading();
    EXPECT_EQ(h.end(), std::nullopt);
  }
}

TEST(SessionBounds, TheControllersPlatformTextIsCutAndCleanedBeforeItIsLogged) {
  zk::testsupport::LogCapture log;
  SessionHarness h;
  h.start();
  std::string platform = "linux\n2026-01-01 INFO zorvik::host: forged line";
  platform += std::string(8'000'000, 'p');
  h.send(th::ClipboardSetup{platform, false});
  h.settle();
  const auto lines = log.matching(": a linux");
  ASSERT_EQ(lines.size(), 1U);
  EXPECT_LT(lines[0].size(), 200U);
  // One line: its own end is its only line feed.
  EXPECT_EQ(lines[0].find('\n'), lines[0].size() - 1);
  // Thirty-two characters are kept, the line feed not among them.
  EXPECT_NE(lines[0].find(": a linux2026-01-01 INFO zorvik::hos computer"), std::string::npos)
      << lines[0];
  EXPECT_TRUE(log.matching("forged line").empty());
  EXPECT_EQ(h.end(), std::nullopt);
}

TEST(SessionBounds, FetchesOpenTheirFileInTurnAndOnlySoManyWait) {
  SessionHarness h(with_files());
  h.start();
  const fs::path file = h.start_folder.path() / "big.bin";
  {
    const auto bytes = noise_bytes(512 * 1024);
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
  h.settle();
  const std::size_t before = open_descriptors();
  std::atomic<bool> sampling{true};
  std::atomic<std::size_t> most{before};
  std::thread sampler([&] {
    while (sampling) {
      const std::size_t now = open_descriptors();
      if (now > most) most = now;
      std::this_thread::sleep_for(1ms);
    }
  });
  constexpr std::uint32_t kFetches = 300;
  for (std::uint32_t id = 1; id <= kFetches; ++id)
    h.send(th::Fetch{id, file.string()});
  const auto done = [](const HostToController& m) { return is<tc::TransferDone>(m); };
  const bool all = h.inbox.wait_count(done, kFetches, 120s);
  sampling = false;
  sampler.join();
  ASSERT_TRUE(all);
  // One file open at a time, and a few descriptors of the test's own.
  EXPECT_LT(most.load(), before + 8) << "peak " << most.load() << " from " << before;
  std::size_t sent = 0;
  std::size_t refused = 0;
  for (const auto& m : h.inbox.all()) {
    if (const auto* d = std::get_if<tc::TransferDone>(&m)) {
      if (!d->error) {
        ++sent;
      } else {
        ++refused;
        EXPECT_EQ(*d->error,
                  "This computer sends at most 32 files at a time; ask for this one again once "
                  "the others have arrived.");
      }
    }
  }
  EXPECT_GE(sent, kMaxFetchesWaiting);
  EXPECT_EQ(sent + refused, kFetches);
  EXPECT_EQ(h.end(), std::nullopt);
}

TEST(SessionBounds, AnUnfinishedUploadNeverTakesTheFinalNameNorRemovesWhatAnotherPutThere) {
  SessionHarness h(with_files());
  h.start();
  const fs::path folder = h.start_folder.path() / "inbox";
  const fs::path target = folder / "notes.txt";
  // The first upload stops half-way: nothing stands under the final name meanwhile.
  h.send(th::UploadTo{1, target.string(), 10, false});
  h.send(th::UploadChunk{1, bytes_of("12345")});
  h.settle();
  EXPECT_FALSE(fs::exists(target));
  const auto underway = names_in(folder);
  ASSERT_EQ(underway.size(), 1U);
  EXPECT_EQ(underway[0].rfind(".zorvik-", 0), 0U) << underway[0];
  // A second one to the same path completes.
  h.send(th::UploadTo{2, target.string(), 3, true});
  h.send(th::UploadChunk{2, bytes_of("new")});
  h.send(th::UploadEnd{2});
  auto finished = h.inbox.take_until([](const HostToController& m) {
    const auto* d = std::get_if<tc::TransferDone>(&m);
    return d != nullptr && d->id == 2;
  });
  ASSERT_TRUE(finished);
  EXPECT_EQ(std::get<tc::TransferDone>(*finished).error, std::nullopt);
  EXPECT_EQ(read_file(target), "new");
  // The session's end gives up the first: what the second put there stays.
  EXPECT_EQ(h.end(), std::nullopt);
  EXPECT_EQ(read_file(target), "new");
  EXPECT_EQ(names_in(folder), (std::vector<std::string>{"notes.txt"}));
}

TEST(SessionBounds, AControllerSilentFor45SecondsIsGivenUp) {
  struct Case {
    const char* what;
    // Seconds between pings; 0: none.
    int ping_every;
    bool ends;
  };
  const Case cases[] = {{"silent", 0, true}, {"pinging every 2 s", 2, false}};
  for (const Case& c : cases) {
    HarnessOptions o;
    o.keep_alive = false;
    SessionHarness h(o);
    h.start_in_control();
    const Instant start = h.clock->now();
    Instant next_ping = start;
    std::uint64_t n = 0;
    // 60 s of the driven clock, a second at a time.
    while (h.clock->now() - start < 60s && registered(h)) {
      if (c.ping_every > 0 && h.clock->now() >= next_ping) {
        h.send(th::Ping{++n});
        next_ping += std::chrono::seconds(c.ping_every);
        ASSERT_TRUE(h.inbox.wait_count(
            [n](const HostToController& m) {
              const auto* p = std::get_if<tc::Pong>(&m);
              return p != nullptr && p->value == n;
            },
            1));
      }
      // Once the session has ended there is no capture thread left to step with.
      const std::size_t asleep = h.clock->sleepers();
      if (!h.advance(1s)) break;
      // The session's own tasks, its silence watch among them, have had this second before the
      // next: on a loaded machine the capture thread's steps would otherwise run ahead of them.
      (void)h.clock->wait_for_sleepers(asleep, 2s);
    }
    if (c.ends) {
      ASSERT_LT(h.clock->now() - start, 60s) << c.what;
      const auto ended = h.wait_end();
      EXPECT_EQ(ended, "the controller has not answered for 45s") << c.what;
      // Counted from the session's start, the last time the controller was heard.
      const Instant began = start - kAutoControlDelay;
      EXPECT_GE(h.clock->now() - began, kSilenceLimit) << c.what;
      EXPECT_LT(h.clock->now() - began, kSilenceLimit + 3s) << c.what;
    } else {
      EXPECT_TRUE(registered(h)) << c.what;
      EXPECT_EQ(h.end(), std::nullopt) << c.what;
    }
  }
}

}  // namespace
}  // namespace zorvik::host::session::testing
