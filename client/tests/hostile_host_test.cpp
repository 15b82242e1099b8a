// A host that floods the controller, one attack after another, over loopback: the controller's
// heap stays within 64 MiB of what it held when idle, and the session goes on.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>

#include "jpeg_fixture.hpp"
#include "scripted_host.hpp"
#include "session_fixture.hpp"
#include "zk/client/annotate/board.hpp"
#include "zk/testsupport/heap_usage.hpp"
#include "zk/testsupport/temp_dir.hpp"

namespace zk::client {
namespace {

using namespace testing;
namespace tc = proto::to_controller;
using testsupport::AsyncRunner;

constexpr std::size_t kHeapAboveIdle = 64u << 20;

// The window's side: takes the events as a window would, keeping only its drawing board, and
// notes the highest heap seen meanwhile and any end of the session.
class Window {
 public:
  explicit Window(SessionShared& shared) : shared_(shared) {}

  // Takes events until `done` accepts one of them.
  bool until(const std::function<bool(const ViewerEvent&)>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    for (;;) {
      bool found = false;
      for (const auto& event : shared_.take_events()) {
        if (const auto* end = std::get_if<events::Ended>(&event)) ended = end->reason.value_or("");
        // A mark past the board's limits is refused; the board keeps what it holds.
        if (const auto* a = std::get_if<events::Annotation>(&event)) (void)board.apply(a->op);
        found = found || done(event);
      }
      peak = std::max(peak, testsupport::live_heap_bytes());
      if (found) return true;
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(1ms);
    }
  }
  bool until_finished(std::uint32_t id) {
    return until([id](const ViewerEvent& e) {
      const auto* p = std::get_if<events::TransferProgress>(&e);
      return p && p->id == id && p->finished;
    });
  }

  std::size_t peak = 0;
  std::optional<std::string> ended;
  annotate::Board board;

 private:
  SessionShared& shared_;
};

TEST(HostileHost, FloodsKeepTheControllersMemoryBounded) {
  AsyncRunner runner;
  testsupport::TempDir dir;
  ScriptedHost host(runner);
  WindowProbe probe;
  auto environment = std::make_shared<FakeEnvironment>();
  environment->mode = kClipboardOff;
  ClientSession handle =
      start_client_session(runner.executor(), routes::Direct{host.address(), kPassword},
                           test_identity(), environment, probe.wake());
  ASSERT_TRUE(probe.wait_for<events::Connected>(*handle.shared));
  Window window(*handle.shared);
  // The last id of each batch ends it: the host's queue never holds more than one batch.
  auto send_batch = [&](std::uint32_t first, std::uint32_t count,
                        const std::function<proto::HostToController(std::uint32_t)>& make) {
    for (std::uint32_t id = first; id < first + count; ++id)
      host.send(make(id));
    return window.until_finished(first + count - 1);
  };
  auto refusal = [](std::uint32_t id) -> proto::HostToController {
    return tc::TransferDone{id, "x"};
  };
  ASSERT_TRUE(send_batch(10, 1, refusal));
  const std::size_t idle = testsupport::live_heap_bytes();

  {
    SCOPED_TRACE("200,000 refusals of uploads never made");
    constexpr std::uint32_t kRefusals = 200'000;
    constexpr std::uint32_t kBatch = 20'000;
    for (std::uint32_t first = 100; first < 100 + kRefusals; first += kBatch)
      ASSERT_TRUE(send_batch(first, kBatch, refusal));
    EXPECT_TRUE(handle.shared->uploads.lock()->stopped.empty());
  }
  {
    SCOPED_TRACE("a 4 MiB name and 100 one-byte pieces");
    constexpr std::uint32_t kId = 2'000'000;
    handle.shared->pending_fetches.lock()->emplace(kId, PendingFetch{dir.path() / "fetched"});
    host.send(tc::FetchStart{kId, std::string(4u << 20, 'n'), 100});
    for (int i = 0; i < 100; ++i)
      host.send(tc::FetchChunk{kId, {'p'}});
    host.send(tc::TransferDone{kId, std::nullopt});
    ASSERT_TRUE(window.until_finished(kId));
  }
  {
    SCOPED_TRACE("a JPEG with a stray byte before a frame of 11000x11000");
    host.send(tc::ChatPicture{"bomb.jpg", with_stray_byte(grey_jpeg(16, 16), 11000, 11000)});
    // A refusal after it marks where the picture would have been shown.
    host.send(refusal(2'000'001));
    bool shown = false;
    ASSERT_TRUE(window.until([&](const ViewerEvent& e) {
      shown = shown || std::holds_alternative<events::ChatPicture>(e);
      const auto* p = std::get_if<events::TransferProgress>(&e);
      return p && p->id == 2'000'001;
    }));
    EXPECT_FALSE(shown);
  }
  {
    SCOPED_TRACE("a full board: 2,000 marks of 10,000 points");
    std::vector<proto::PointF> points;
    for (int i = 0; i < 10000; ++i)
      points.emplace_back(static_cast<float>(i) / 10000.0f, 0.5f);
    constexpr std::uint64_t kMarks = 2000;
    constexpr std::uint64_t kBatch = 50;
    for (std::uint64_t first = 1; first <= kMarks; first += kBatch) {
      for (std::uint64_t id = first; id < first + kBatch; ++id) {
        proto::Mark mark;
        mark.id = id;
        mark.author = "host";
        mark.width = 0.01f;
        mark.points = points;
        host.send(tc::Annotate{proto::Annotate{std::move(mark)}});
      }
      const std::uint64_t last = first + kBatch - 1;
      ASSERT_TRUE(window.until([last](const ViewerEvent& e) {
        const auto* a = std::get_if<events::Annotation>(&e);
        const auto* mark = a ? std::get_if<proto::Mark>(&a->op) : nullptr;
        return mark && mark->id == last;
      }));
    }
    EXPECT_EQ(window.board.marks.size(), annotate::Board::kMaxTotalPoints / points.size());
  }

  EXPECT_LT(window.peak - std::min(window.peak, idle), kHeapAboveIdle)
      << "heap when idle " << idle << " bytes, at its peak " << window.peak;
  EXPECT_EQ(window.ended, std::nullopt) << "the session goes on";
  handle.stop->notify();
  EXPECT_TRUE(
      window.until([](const ViewerEvent& e) { return std::holds_alternative<events::Ended>(e); }));
}

}  // namespace
}  // namespace zk::client
