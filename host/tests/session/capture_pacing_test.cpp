// When the send loop takes pictures: a screen that reports its changes, on a clock the test
// drives, and an encoder stand-in that takes every job at once. The screen notes the clock's
// reading at each picture it hands out, on the capture thread itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "zk/media/memory_capture.hpp"
#include "zk/media/memory_desktop.hpp"
#include "zorvik/host/session/capture_thread.hpp"
#include "zorvik/host/session/session_clock.hpp"

namespace zorvik::host::session {
namespace {

using namespace std::chrono_literals;
constexpr std::uint32_t kWidth = 32;
constexpr std::uint32_t kHeight = 16;
constexpr auto kLimit = 60s;  // real time: a loaded machine under a sanitizer

// The driven clock and the screen's changes under one lock, so that the test knows when the
// capture thread waits, and for what.
class DrivenScreen final : public ThreadClock {
 public:
  Instant now() const override {
    std::lock_guard lock(mutex_);
    return now_;
  }
  void block_until(Instant deadline) override { wait(deadline, false); }

  // The fast path's wait: a paint ends it at once, as a change report wakes a real one.
  bool wait_for_change(Instant deadline) { return wait(deadline, true); }

  // A change; a capture thread waiting for one has left its wait when this returns, so that
  // the clock cannot move under it.
  void paint() {
    std::unique_lock lock(mutex_);
    painted_ = true;
    changed_.notify_all();
    changed_.wait(lock, [&] { return !waiting_for_change_; });
  }
  // Driven time each picture takes to copy once its change is seen.
  void set_capture_cost(Duration cost) {
    std::lock_guard lock(mutex_);
    cost_ = cost;
  }
  Duration capture_cost() const {
    std::lock_guard lock(mutex_);
    return cost_;
  }
  void note_picture() {
    std::lock_guard lock(mutex_);
    pictures_.push_back(now_);
  }
  std::vector<Instant> pictures() const {
    std::lock_guard lock(mutex_);
    return pictures_;
  }

  // Waits (real time) until the capture thread waits on the clock; answers its deadline.
  std::optional<Instant> waiting_until(std::chrono::milliseconds limit = kLimit) const {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, limit, [&] { return deadline_.has_value(); })) return {};
    return deadline_;
  }
  // Waits (real time) until `count` pictures were taken.
  bool wait_pictures(std::size_t count) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kLimit, [&] { return pictures_.size() >= count; });
  }
  // Moves the clock to the capture thread's deadline, but not beyond `limit`.
  bool step(Instant limit) {
    const std::optional<Instant> deadline = waiting_until();
    if (!deadline) return false;
    {
      std::lock_guard lock(mutex_);
      now_ = std::min(*deadline, limit);
      if (now_ >= *deadline) deadline_.reset();
    }
    changed_.notify_all();
    return true;
  }
  // Steps the clock to `until`, the capture thread running between the steps.
  bool run_to(Instant until) {
    while (now() < until) {
      if (!step(until)) return false;
    }
    return true;
  }

 private:
  bool wait(Instant deadline, bool for_change) {
    std::unique_lock lock(mutex_);
    if (for_change && std::exchange(painted_, false)) return true;
    if (now_ >= deadline) return false;
    deadline_ = deadline;
    waiting_for_change_ = for_change;
    changed_.notify_all();
    changed_.wait(lock, [&] { return now_ >= deadline || (for_change && painted_); });
    deadline_.reset();
    waiting_for_change_ = false;
    changed_.notify_all();
    return for_change && std::exchange(painted_, false);
  }

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  Instant now_{std::chrono::hours(1)};
  std::optional<Instant> deadline_;
  bool waiting_for_change_ = false;
  bool painted_ = true;  // the first wait hands out the whole screen
  std::vector<Instant> pictures_;
  Duration cost_{};
};

class ReportingDuplication final : public zk::media::DesktopDuplication {
 public:
  explicit ReportingDuplication(std::shared_ptr<DrivenScreen> screen)
      : screen_(std::move(screen)) {}
  zk::Result<zk::media::DuplicationFrame> acquire(std::chrono::milliseconds wait) override {
    zk::media::DuplicationFrame frame;
    if (!screen_->wait_for_change(screen_->now() + wait)) return frame;
    if (const Duration cost = screen_->capture_cost(); cost > Duration::zero())
      screen_->block_until(screen_->now() + cost);
    frame.status = zk::media::DuplicationFrame::Status::kChanged;
    ++colour_;
    frame.picture = zk::media::CapturedFrame{
        std::vector<std::uint8_t>(std::size_t{kWidth} * kHeight * 4, colour_), kWidth, kHeight};
    frame.damaged_rows = zk::media::RowSpan{0, kHeight};
    screen_->note_picture();
    return frame;
  }
  zk::Status remake() override { return {}; }

 private:
  std::shared_ptr<DrivenScreen> screen_;
  std::uint8_t colour_ = 0;
};

class ReportingScreen final : public zk::media::CaptureBackend {
 public:
  explicit ReportingScreen(std::shared_ptr<DrivenScreen> screen) : screen_(std::move(screen)) {
    displays_.list = {zk::media::MonitorInfo{.handle = 1,
                                             .rect = {0, 0, kWidth, kHeight},
                                             .primary = true,
                                             .edid = {},
                                             .output_name = "screen"}};
  }
  zk::media::DisplaySource& displays() override { return displays_; }
  zk::Result<zk::media::CapturedFrame> poll(const zk::media::MonitorInfo&) override {
    return zk::fail(zk::Error::from_text("this screen reports its changes"));
  }
  zk::Result<std::unique_ptr<zk::media::DesktopDuplication>> duplicate(
      const zk::media::MonitorInfo&) override {
    return std::unique_ptr<zk::media::DesktopDuplication>(
        std::make_unique<ReportingDuplication>(screen_));
  }
  std::uint16_t rotation(const zk::media::MonitorInfo&) override { return 0; }

 private:
  std::shared_ptr<DrivenScreen> screen_;
  zk::media::MemoryDisplaySource displays_;
};

// The send loop at 10 pictures a second (an interval of 100 ms) with a stand-in encoder.
class CapturePacing : public ::testing::Test {
 protected:
  void SetUp() override {
    video_.frame_rate_limit = 10;
    seams_.thread_clock = screen_;
    seams_.open_capture =
        [s = screen_]() -> zk::Result<std::unique_ptr<zk::media::CaptureBackend>> {
      return std::unique_ptr<zk::media::CaptureBackend>(std::make_unique<ReportingScreen>(s));
    };
    seams_.keep_awake = [] { return zk::media::KeepAwake{}; };
    seams_.desktops = [] {
      return zk::media::memory_desktop_api(std::make_shared<zk::media::MemoryDesktops>());
    };
    encoder_ = std::thread([this] {
      while (jobs_.take())
        video_.in_encoder.fetch_sub(1);
      jobs_.close_receiver();
    });
    sender_ = std::thread([this] {
      video_send_loop(video_, messages_.first, false, jobs_, stats_, seams_);
      jobs_.close_sender();
      sender_finished_ = true;
    });
    // The loop's first picture, after its start-up wait.
    ASSERT_TRUE(run_until_pictures(1));
    first_ = screen_->pictures().front();
  }
  void TearDown() override {
    video_.stop = true;
    // The loop ends at the start of its next pass; the clock moves it out of its wait.
    const auto give_up = std::chrono::steady_clock::now() + kLimit;
    while (!sender_finished_ && std::chrono::steady_clock::now() < give_up) {
      if (screen_->waiting_until(10ms)) (void)screen_->step(screen_->now() + 1s);
    }
    sender_.join();
    encoder_.join();
  }

  bool run_until_pictures(std::size_t count) {
    const auto give_up = std::chrono::steady_clock::now() + kLimit;
    while (screen_->pictures().size() < count) {
      if (std::chrono::steady_clock::now() > give_up) return false;
      if (!screen_->step(screen_->now() + 1s)) return false;
    }
    return true;
  }

  std::shared_ptr<DrivenScreen> screen_ = std::make_shared<DrivenScreen>();
  VideoShared video_{screen_->now(), 1, false};
  std::pair<MessageSender, zk::base::Receiver<zk::proto::HostToController>> messages_ =
      zk::base::make_queue<zk::proto::HostToController>(kMessageQueueCap);
  JobHandover jobs_;
  VideoStats stats_;
  SessionSeams seams_;
  std::thread encoder_;
  std::thread sender_;
  std::atomic<bool> sender_finished_{false};
  Instant first_{};
};

TEST_F(CapturePacing, AChangeAfterAQuietSpellIsTakenAsSoonAsItIsSeen) {
  // Nothing changes for two and a half intervals; the loop waits for changes meanwhile.
  ASSERT_TRUE(screen_->run_to(first_ + 250ms));
  ASSERT_TRUE(screen_->waiting_until());
  const Instant painted = screen_->now();
  screen_->paint();
  // The clock stands still: the change is taken without waiting for anything.
  ASSERT_TRUE(screen_->wait_pictures(2));
  EXPECT_EQ(screen_->pictures()[1], painted);
  EXPECT_EQ(screen_->now(), painted);
}

TEST_F(CapturePacing, AChangeRightAfterAHandOverWaitsOnlyForTheRestOfTheInterval) {
  ASSERT_TRUE(screen_->run_to(first_ + 30ms));
  screen_->paint();
  ASSERT_TRUE(run_until_pictures(2));
  EXPECT_EQ(screen_->pictures()[1] - first_, 100ms);
}

TEST_F(CapturePacing, AScreenThatChangesAllTheTimeGetsTenPicturesInAnySecond) {
  const Instant end = first_ + 3s;
  while (screen_->now() < end) {
    screen_->paint();
    ASSERT_TRUE(screen_->step(end));
  }
  const std::vector<Instant> pictures = screen_->pictures();
  ASSERT_GE(pictures.size(), 30u);
  for (std::size_t i = 0; i + 10 < pictures.size(); ++i)
    EXPECT_GE(pictures[i + 10] - pictures[i], 1s) << "pictures " << i << " to " << i + 10;
  EXPECT_LE(pictures.size(), 31u);
}

TEST_F(CapturePacing, PicturesThatTakeTimeToCopyStillComeEveryInterval) {
  // Each copy takes 30 ms: begun when the interval is up, the pictures would come every 130 ms.
  screen_->set_capture_cost(30ms);
  const Instant warmed = first_ + 2s, end = warmed + 3s;
  while (screen_->now() < end) {
    screen_->paint();
    ASSERT_TRUE(screen_->step(end));
  }
  std::vector<Instant> pictures = screen_->pictures();
  std::erase_if(pictures, [&](Instant at) { return at < warmed; });
  ASSERT_GE(pictures.size(), 29u);
  for (std::size_t i = 0; i + 10 < pictures.size(); ++i)
    EXPECT_GE(pictures[i + 10] - pictures[i], 1s) << "pictures " << i << " to " << i + 10;
  for (std::size_t i = 1; i < pictures.size(); ++i)
    EXPECT_EQ(pictures[i] - pictures[i - 1], 100ms) << "picture " << i;
}

TEST_F(CapturePacing, CopiesThatTakeMoreOrLessTimeStillComeTenASecond) {
  // Copies of 0 to 40 ms by turns (none at all for a change found waiting): begun early by the
  // least of them, the pictures would come every interval plus the rest of the copy.
  const Duration costs[] = {10ms, 35ms, 0ms, 20ms, 40ms, 15ms, 30ms, 5ms, 25ms};
  const Instant warmed = first_ + 2s, end = warmed + 3s;
  while (screen_->now() < end) {
    screen_->set_capture_cost(costs[screen_->pictures().size() % std::size(costs)]);
    screen_->paint();
    ASSERT_TRUE(screen_->step(end));
  }
  std::vector<Instant> pictures = screen_->pictures();
  std::erase_if(pictures, [&](Instant at) { return at < warmed || at >= end; });
  EXPECT_GE(pictures.size(), 29u);
  // No more than one over the rate in any second, however the copies fell.
  for (std::size_t i = 0; i + 11 < pictures.size(); ++i)
    EXPECT_GE(pictures[i + 11] - pictures[i], 1s) << "pictures " << i << " to " << i + 11;
}

}  // namespace
}  // namespace zorvik::host::session
