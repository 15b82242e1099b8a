// The writer on an in-memory channel: the paste hold and the order messages leave in.
#include <gtest/gtest.h>

#include <functional>

#include "session_fixture.hpp"
#include "zk/client/reader_writer.hpp"
#include "zk/testsupport/async_runner.hpp"
#include "zk/testsupport/log_capture.hpp"
#include "zk/testsupport/memory_channel.hpp"
#include "zk/testsupport/on_strand.hpp"

namespace zk::client {
namespace {

using namespace testing;
using proto::ControllerToHost;
using proto::Key;
namespace th = proto::to_host;
using testsupport::AsyncRunner;

ControllerToHost key(Key k, bool down) {
  return th::KeyEvent{k, down};
}

struct Writer {
  explicit Writer(AsyncRunner& runner, std::uint16_t protocol = proto::kProtocolVersion) {
    auto [controller, host] = testsupport::memory_channel_pair(runner.executor());
    host_channel = std::make_unique<net::SecureChannel>(std::move(host));
    auto [out_tx, out_rx] = base::make_queue<ControllerToHost>();
    auto [bulk_tx_, bulk_rx] = base::make_queue<ControllerToHost>(kBulkQueue);
    auto [answers_tx_, answers_rx] = base::make_queue<PasteAnswer>();
    auto [clip_tx, clip_rx_] = base::make_queue<ClipboardRequest>();
    outgoing = std::move(out_tx);
    bulk = std::move(bulk_tx_);
    answers = std::move(answers_tx_);
    clipboard = std::move(clip_rx_);
    {
      auto state = shared->clipboard_state.lock();
      state->host_on_demand = true;
      state->mode = kClipboardBothWays;
      state->may_control = true;
      state->host_platform = "linux";
    }
    inputs.emplace(WriterInputs{std::move(clip_tx), std::move(controller.sender), "22A 44B 32X 60Z",
                                std::move(out_rx), std::move(bulk_rx), std::move(answers_rx),
                                shared, protocol, clock});
  }

  void start(AsyncRunner& runner) {
    auto run = [](WriterInputs in) -> asio::awaitable<std::monostate> {
      co_await client_writer_task(std::move(in));
      co_return std::monostate{};
    };
    // On a strand of its own, as in a session.
    done = runner.start(testsupport::on_strand(run(std::move(*inputs))));
  }

  // The paste request the writer queued for the clipboard thread.
  std::uint32_t paste_id() {
    auto request = clipboard.pop_wait();
    EXPECT_TRUE(request && std::holds_alternative<clipboard_requests::Paste>(*request));
    if (!request) return 0;
    const auto& paste = std::get<clipboard_requests::Paste>(*request);
    EXPECT_EQ(paste.key, 21);
    return paste.id;
  }

  // Every message the host gets until the writer shuts its half down.
  std::vector<ControllerToHost> close_and_collect(AsyncRunner& runner) {
    outgoing.reset();
    bulk.reset();
    answers.reset();
    return received(runner);
  }

  std::vector<ControllerToHost> received(AsyncRunner& runner) {
    auto collect = [](net::SecureReceiver& r) -> asio::awaitable<std::vector<ControllerToHost>> {
      std::vector<ControllerToHost> got;
      while (auto message = co_await next_from_controller(r, false))
        got.push_back(std::move(*message));
      co_return got;
    };
    auto got = runner.run(collect(host_channel->receiver));
    done.get();
    return got;
  }

  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  std::shared_ptr<SessionShared> shared = std::make_shared<SessionShared>();
  std::unique_ptr<net::SecureChannel> host_channel;
  base::Sender<ControllerToHost> outgoing;
  base::Sender<ControllerToHost> bulk;
  base::Sender<PasteAnswer> answers;
  base::Receiver<ClipboardRequest> clipboard;
  std::optional<WriterInputs> inputs;
  AsyncRunner::Handle<std::monostate> done;
};

struct PasteCase {
  const char* what;
  std::function<void(ClipboardState&)> state;
  std::function<void(Writer&)> script;
  std::vector<ControllerToHost> out;
};

TEST(Writer, PasteHoldAndOrderOut) {
  const ControllerToHost ctrl_down = key(Key::Control, true);
  const ControllerToHost ctrl_up = key(Key::Control, false);
  const ControllerToHost v_down = key(Key::V, true);
  const ControllerToHost v_up = key(Key::V, false);
  const ControllerToHost move = th::PointerMove{0.25F, 0.5F};
  const ControllerToHost chat = th::Chat{"hello"};
  const ControllerToHost piece = th::UploadChunk{7, {1, 2, 3}};
  auto paste_keys = [=](Writer& w) {
    for (const auto& m : {ctrl_down, v_down, v_up, ctrl_up})
      w.outgoing.push(m);
  };
  // The chat message is sent at once even during a paste: once it is out, the writer has taken
  // every key before it, and the answer finds them held.
  auto keys_then_answer = [=](std::uint8_t pasted) {
    return [=](Writer& w) {
      for (const auto& m : {ctrl_down, v_down, move, v_up, ctrl_up, chat})
        w.outgoing.push(m);
      const std::uint32_t id = w.paste_id();
      ASSERT_TRUE(eventually([&] { return w.shared->messages_sent.load() == 2; }));
      w.answers.push(PasteAnswer{id, pasted});
    };
  };
  const PasteCase cases[] = {
      {"the host pasted itself", {}, keys_then_answer(1), {ctrl_down, chat, move, ctrl_up}},
      {"the host did not paste",
       {},
       keys_then_answer(0),
       {ctrl_down, chat, v_down, move, v_up, ctrl_up}},
      {"view only",
       [](ClipboardState& s) { s.may_control = false; },
       paste_keys,
       {ctrl_down, v_down, v_up, ctrl_up}},
      {"the mode does not send",
       [](ClipboardState& s) { s.mode = kClipboardFromRemote; },
       paste_keys,
       {ctrl_down, v_down, v_up, ctrl_up}},
      {"no clipboard facts from the host yet",
       [](ClipboardState& s) { s.host_platform.reset(); },
       paste_keys,
       {ctrl_down, v_down, v_up, ctrl_up}},
      {"V without a modifier",
       {},
       [=](Writer& w) {
         w.outgoing.push(v_down);
         w.outgoing.push(v_up);
       },
       {v_down, v_up}},
      {"a second paste key is held like any input, bulk data is not",
       {},
       [=](Writer& w) {
         for (const auto& m : {ctrl_down, v_down, v_up, v_down, v_up, ctrl_up})
           w.outgoing.push(m);
         const std::uint32_t id = w.paste_id();
         w.bulk.push(piece);
         ASSERT_TRUE(eventually([&] { return w.shared->messages_sent.load() == 2; }));
         // One paste at a time.
         EXPECT_FALSE(w.clipboard.try_pop().has_value());
         w.answers.push(PasteAnswer{id, 1});
       },
       {ctrl_down, piece, v_down, v_up, ctrl_up}},
      {"an answer for another id is ignored until the deadline",
       {},
       [=](Writer& w) {
         paste_keys(w);
         const std::uint32_t id = w.paste_id();
         w.answers.push(PasteAnswer{id + 1000, 1});
         ASSERT_TRUE(eventually([&] { return !w.clock->waits().empty(); }));
         w.clock->advance(29s);
         w.outgoing.push(th::ReleaseAll{});
         w.outgoing.push(chat);
         ASSERT_TRUE(eventually([&] { return w.shared->messages_sent.load() == 2; }));
         w.clock->advance(1s);
       },
       {ctrl_down, chat, v_down, v_up, ctrl_up, th::ReleaseAll{}}},
  };
  AsyncRunner runner;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::LogCapture log;
    Writer w(runner);
    if (c.state) c.state(*w.shared->clipboard_state.lock());
    w.start(runner);
    c.script(w);
    EXPECT_EQ(w.close_and_collect(runner), c.out);
    EXPECT_EQ(w.shared->messages_sent.load(), c.out.size());
    const bool timed_out = std::string(c.what).find("deadline") != std::string::npos;
    EXPECT_EQ(log.matching("session 22A 44B 32X 60Z: the clipboard for a paste did not arrive in "
                           "time: pasting without it")
                  .size(),
              timed_out ? 1u : 0u);
  }
}

// A release-all (a focus loss) lets go of the held modifiers: a later plain V is typed, never
// a paste of this computer's clipboard.
TEST(Writer, AReleaseAllEndsTheModifiersForAPaste) {
  const ControllerToHost ctrl_down = key(Key::Control, true);
  const ControllerToHost meta_down = key(Key::RightMeta, true);
  const ControllerToHost v_down = key(Key::V, true);
  const ControllerToHost v_up = key(Key::V, false);
  const ControllerToHost release_all = th::ReleaseAll{};
  const ControllerToHost move = th::PointerMove{0.25F, 0.5F};
  struct Case {
    const char* what;
    std::vector<ControllerToHost> in;
  };
  const Case cases[] = {
      {"Ctrl held at a focus loss", {ctrl_down, release_all, v_down, v_up}},
      {"both modifiers held", {ctrl_down, meta_down, release_all, move, v_down, v_up}},
      {"a second release-all", {ctrl_down, release_all, release_all, v_down, v_up}},
  };
  AsyncRunner runner;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Writer w(runner);
    w.start(runner);
    for (const auto& m : c.in)
      w.outgoing.push(m);
    if (!eventually([&] { return w.shared->messages_sent.load() == c.in.size(); })) {
      ADD_FAILURE() << "the V press was held as a paste";
      // Let the held paste go so the writer can end.
      ASSERT_TRUE(eventually([&] { return !w.clock->waits().empty(); }));
      w.clock->advance(kPasteHold);
    }
    EXPECT_FALSE(w.clipboard.try_pop().has_value()) << "no clipboard was asked for";
    EXPECT_EQ(w.close_and_collect(runner), c.in);
  }
}

TEST(Writer, OutgoingBeforeBulkAndOlderHostsLoseWhatTheyDoNotKnow) {
  AsyncRunner runner;
  Writer w(runner, 15);
  const ControllerToHost piece = th::UploadChunk{7, {1, 2, 3}};
  const ControllerToHost chat = th::Chat{"first"};
  w.bulk.push(piece);
  w.outgoing.push(chat);
  // Clipboard setup needs protocol 16.
  w.outgoing.push(th::ClipboardSetup{"linux", true});
  w.start(runner);
  EXPECT_EQ(w.close_and_collect(runner), (std::vector<ControllerToHost>{chat, piece}));
  EXPECT_EQ(w.shared->messages_sent.load(), 2u);
}

TEST(Writer, AFailedSendStopsTheWriter) {
  AsyncRunner runner;
  testsupport::LogCapture log;
  Writer w(runner);
  w.host_channel.reset();
  w.start(runner);
  w.outgoing.push(th::Chat{"lost"});
  w.done.get();
  EXPECT_EQ(w.shared->messages_sent.load(), 0u);
  EXPECT_EQ(log.matching("session 22A 44B 32X 60Z: sending to the host failed, nothing more will "
                         "be sent: ")
                .size(),
            1u);
  // Later messages stay unsent; the queue is closed for the senders.
  EXPECT_TRUE(w.outgoing.closed());
}

}  // namespace
}  // namespace zk::client
