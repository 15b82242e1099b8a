// The clipboard worker over an in-memory clipboard: what it reports unasked and to whom, what
// it sends when asked, what it writes, and its start.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "session_harness.hpp"
#include "zorvik/host/session/clipboard_worker.hpp"

namespace zorvik::host::session {
namespace {

using namespace std::chrono_literals;
namespace req = clipboard_request;
namespace rep = clipboard_reply;
using testing::GuardedClipboard;
using zk::proto::ClipboardContent;

ClipboardContent text(std::string t) {
  return ClipboardContent{std::move(t), std::nullopt, std::nullopt};
}

// A worker on its own thread over an in-memory clipboard, and its replies.
struct Worker {
  explicit Worker(bool older, bool shared = true) {
    clipboard_shared->store(shared);
    auto [requests_tx, requests_rx] = zk::base::make_queue<ClipboardRequest>();
    requests.emplace(std::move(requests_tx));
    auto [replies_tx, replies_rx] =
        zk::base::make_queue<ClipboardReply>(zk::base::QueueLimits{}, nullptr);
    replies.emplace(std::move(replies_rx));
    ClipboardLoopParts parts{std::move(requests_rx), clipboard_shared, older, std::move(replies_tx),
                             1ms};
    std::promise<bool> started;
    auto present = started.get_future();
    thread = std::thread([this, parts = std::move(parts), &started]() mutable {
      SystemHostClipboard clipboard(zk::media::SystemClipboard(GuardedClipboard::layer(board)));
      clipboard_loop(clipboard, std::move(parts), [&](bool p) { started.set_value(p); });
    });
    EXPECT_TRUE(present.get());
    // Past its first look, which takes what is there as seen.
    idle_passes();
  }
  ~Worker() {
    requests.reset();
    thread.join();
  }
  void ask(ClipboardRequest r) { (void)requests->push(std::move(r)); }
  // Another program copies `t` (and `html` with it); returns once the worker has looked at the
  // clipboard again.
  void copy_elsewhere(std::string t, std::optional<std::string> html = std::nullopt) {
    board->with([&](zk::media::MemoryClipboard& b) {
      b.copy_from_elsewhere(std::move(t));
      b.html = std::move(html);
    });
    idle_passes();
  }
  // Returns once the worker has looked at the clipboard a few times more.
  void idle_passes() {
    const int seen = board->looks();
    while (board->looks() < seen + 5)
      std::this_thread::sleep_for(1ms);
  }
  std::optional<ClipboardReply> reply() {
    const auto give_up = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < give_up) {
      if (auto r = replies->try_pop()) return r;
      std::this_thread::sleep_for(1ms);
    }
    return std::nullopt;
  }
  // The replies up to the answer to a marker request, which comes after everything before it.
  std::vector<ClipboardReply> replies_so_far() {
    ask(req::Send{kMarker});
    std::vector<ClipboardReply> got;
    while (auto r = reply()) {
      const auto* notice = std::get_if<rep::Notice>(&*r);
      const auto* content = std::get_if<rep::ContentToSend>(&*r);
      if ((notice && notice->id == kMarker) || (content && content->id == kMarker)) return got;
      got.push_back(std::move(*r));
    }
    ADD_FAILURE() << "the marker never came back";
    return got;
  }

  static constexpr std::uint32_t kMarker = 999'999;
  std::shared_ptr<GuardedClipboard> board = std::make_shared<GuardedClipboard>();
  SharedFlag clipboard_shared = std::make_shared<std::atomic<bool>>(false);
  std::optional<ClipboardRequestSender> requests;
  std::optional<zk::base::Receiver<ClipboardReply>> replies;
  std::thread thread;
};

TEST(ClipboardWorker, KeepsAControllerInStepOnlyWhenSharedAndAskedAndOnlyWithWhatItCanTake) {
  Worker w(false);
  w.board->with([](auto& b) { b.copy_from_elsewhere("there at the start"); });
  // Without a platform request nothing goes out unasked.
  w.copy_elsewhere("one");
  EXPECT_TRUE(w.replies_so_far().empty());

  w.ask(req::Platform{"linux", true});
  w.copy_elsewhere("two", "<b>two</b>");
  auto got = w.replies_so_far();
  ASSERT_EQ(got.size(), 1u);
  auto& update = std::get<rep::ContentToSend>(got[0]);
  EXPECT_EQ(update.id, 0u);
  EXPECT_EQ(update.content, (ClipboardContent{"two", "<b>two</b>", std::nullopt}));

  // A change while sharing is off is used up: switching it on sends only the next change.
  w.clipboard_shared->store(false);
  w.copy_elsewhere("unshared");
  EXPECT_TRUE(w.replies_so_far().empty());
  w.clipboard_shared->store(true);
  EXPECT_TRUE(w.replies_so_far().empty());
  w.copy_elsewhere("four");
  got = w.replies_so_far();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(std::get<rep::ContentToSend>(got[0]).content, text("four"));

  // A controller of another platform gets the text alone.
  w.ask(req::Platform{"windows", true});
  w.copy_elsewhere("five", "<i>five</i>");
  got = w.replies_so_far();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(std::get<rep::ContentToSend>(got[0]).content, text("five"));
}

TEST(ClipboardWorker, WhatItWroteDoesNotComeBackAsAChange) {
  Worker w(false);
  w.ask(req::Platform{"linux", true});
  w.ask(
      req::Write{ClipboardContent{"pasted", "<p>pasted</p>", std::nullopt}, 4, zk::proto::Key::V});
  auto written = w.reply();
  ASSERT_TRUE(written);
  EXPECT_EQ(std::get<rep::WriteResult>(*written),
            (rep::WriteResult{"pasted", 4, true, zk::proto::Key::V}));
  EXPECT_EQ(w.board->with([](auto& b) { return b.html; }), "<p>pasted</p>");
  w.ask(req::PlainText{"plain"});
  // Idle passes after both: nothing comes back; then another program's copy does.
  EXPECT_TRUE(w.replies_so_far().empty());
  w.idle_passes();
  EXPECT_TRUE(w.replies_so_far().empty());
  w.copy_elsewhere("x");
  auto got = w.replies_so_far();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(std::get<rep::ContentToSend>(got[0]).content, text("x"));
}

TEST(ClipboardWorker, AnswersRequestsForTheClipboard) {
  Worker w(false, false);
  w.ask(req::Send{1});
  auto r = w.reply();
  ASSERT_TRUE(r);
  EXPECT_EQ(std::get<rep::Notice>(*r).text,
            "This computer does not share its clipboard with you: ask for it in the clipboard "
            "menu.");
  w.clipboard_shared->store(true);
  w.ask(req::Empty{});
  w.ask(req::Send{2});
  r = w.reply();
  ASSERT_TRUE(r);
  EXPECT_EQ(std::get<rep::Notice>(*r), (rep::Notice{"Their clipboard is empty.", 2}));
  w.board->with([](auto& b) {
    b.copy_from_elsewhere("hello");
    b.html = "<b>hello</b>";
  });
  // The controller named no platform: text only.
  w.ask(req::Send{3});
  r = w.reply();
  ASSERT_TRUE(r);
  EXPECT_EQ(std::get<rep::ContentToSend>(*r), (rep::ContentToSend{text("hello"), 3}));
  w.ask(req::Platform{"linux", false});
  w.ask(req::Send{4});
  r = w.reply();
  ASSERT_TRUE(r);
  EXPECT_EQ(std::get<rep::ContentToSend>(*r).content,
            (ClipboardContent{"hello", "<b>hello</b>", std::nullopt}));
}

TEST(ClipboardWorker, AnOlderControllerGetsTextChangesWhileSharedWithoutAsking) {
  Worker w(true);
  w.copy_elsewhere("first");
  auto got = w.replies_so_far();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(std::get<rep::PlainText>(got[0]).text, "first");
  w.clipboard_shared->store(false);
  w.copy_elsewhere("hidden");
  w.clipboard_shared->store(true);
  EXPECT_TRUE(w.replies_so_far().empty());
}

TEST(ClipboardWorker, WithoutAClipboardAWriteSaysNotWrittenAndTheStartSaysNone) {
  auto [replies_tx, replies_rx] =
      zk::base::make_queue<ClipboardReply>(zk::base::QueueLimits{}, nullptr);
  ClipboardWorkerOptions none;
  none.open = [] { return zk::media::SystemClipboard(nullptr); };
  none.watch = 1ms;
  ClipboardWorker worker =
      spawn_clipboard_thread(std::make_shared<std::atomic<bool>>(true), false, replies_tx, none);
  EXPECT_FALSE(worker.available);
  std::optional<ClipboardWorker> handle(std::move(worker));
  send_clipboard_request(handle, req::Write{text("typed instead"), 7, zk::proto::Key::V});
  std::optional<ClipboardReply> r;
  for (int i = 0; i < 10'000 && !r; ++i) {
    r = replies_rx.try_pop();
    if (!r) std::this_thread::sleep_for(1ms);
  }
  ASSERT_TRUE(r);
  EXPECT_EQ(std::get<rep::WriteResult>(*r),
            (rep::WriteResult{"typed instead", 7, false, zk::proto::Key::V}));

  // A clipboard that does not open in time counts as none, even when it answers later.
  auto release = std::make_shared<std::promise<void>>();
  ClipboardWorkerOptions slow;
  slow.open = [gate = release->get_future().share()] {
    gate.wait();
    return zk::media::SystemClipboard(nullptr);
  };
  slow.start_limit = 20ms;
  ClipboardWorker late =
      spawn_clipboard_thread(std::make_shared<std::atomic<bool>>(true), false, replies_tx, slow);
  EXPECT_FALSE(late.available);
  release->set_value();
}

TEST(SharedClipboardTest, ChangesAreWhatOthersDidSinceTheLastLook) {
  SharedClipboard mine;
  EXPECT_TRUE(mine.is_present());
  EXPECT_FALSE(mine.changed());
  EXPECT_FALSE(mine.read());
  ASSERT_TRUE(mine.write(text("a")));
  EXPECT_FALSE(mine.changed());
  EXPECT_EQ(mine.read(), text("a"));
  mine.set_text("b");
  EXPECT_FALSE(mine.take_new_text());
  mine.clear();
  EXPECT_FALSE(mine.changed());
  EXPECT_FALSE(mine.read());
}

}  // namespace
}  // namespace zorvik::host::session
