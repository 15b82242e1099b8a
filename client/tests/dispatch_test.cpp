// What each host message does on the controller side, a row per tag, and the 2-second tick.
#include "zk/client/dispatch.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "session_fixture.hpp"
#include "zk/client/session_shared.hpp"
#include "zk/testsupport/log_capture.hpp"

namespace zk::client {
namespace {

using namespace testing;
using proto::HostToController;
namespace tc = proto::to_controller;
namespace th = proto::to_host;

struct Dispatcher {
  Dispatcher() {
    auto [out_tx, out_rx] = base::make_queue<proto::ControllerToHost>();
    auto [frames_tx, frames_rx] = make_frame_queue(4, 1000);
    auto [sound_tx, sound_rx] = base::make_queue<SoundItem>(2);
    auto [clip_tx, clip_rx] = base::make_queue<ClipboardRequest>();
    auto [answers_tx, answers_rx] = base::make_queue<PasteAnswer>();
    outgoing = std::move(out_rx);
    frames = std::make_unique<FrameReceiver>(std::move(frames_rx));
    sound = std::move(sound_rx);
    clipboard = std::move(clip_rx);
    answers = std::move(answers_rx);
    context.label = "22A 44B 32X 60Z";
    context.shared = shared;
    context.wake = [this] { ++wakes; };
    context.clock = clock;
    context.outgoing = std::move(out_tx);
    context.frames = std::move(frames_tx);
    context.sound = std::move(sound_tx);
    context.clipboard = std::move(clip_tx);
    context.paste_answers = std::move(answers_tx);
    start_loop_times(context);
  }

  Status run(HostToController message) {
    return dispatch_host_message(context, std::move(message));
  }

  std::vector<std::size_t> event_tags() {
    std::vector<std::size_t> tags;
    for (const auto& e : *shared->events.lock())
      tags.push_back(e.index());
    return tags;
  }
  template <class E>
  E event(std::size_t at = 0) {
    return std::get<E>((*shared->events.lock()).at(at));
  }
  std::vector<proto::ControllerToHost> sent() {
    std::vector<proto::ControllerToHost> out;
    while (auto m = outgoing.try_pop())
      out.push_back(std::move(*m));
    return out;
  }
  std::vector<ClipboardRequest> requests() {
    std::vector<ClipboardRequest> out;
    while (auto r = clipboard.try_pop())
      out.push_back(std::move(*r));
    return out;
  }

  std::shared_ptr<SessionShared> shared = std::make_shared<SessionShared>();
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  int wakes = 0;
  LoopContext context;
  base::Receiver<proto::ControllerToHost> outgoing;
  std::unique_ptr<FrameReceiver> frames;
  base::Receiver<SoundItem> sound;
  base::Receiver<ClipboardRequest> clipboard;
  base::Receiver<PasteAnswer> answers;
};

struct Row {
  std::size_t tag;
  HostToController message;
  std::vector<std::size_t> events;
  int wakes;
  std::function<void(Dispatcher&)> check;
};

proto::DisplayInfo display(std::uint32_t index, std::uint32_t w, std::uint32_t h) {
  return {index, "Display " + std::to_string(index + 1), w, h, index == 0};
}

TEST(Dispatch, EachHostMessageHasItsEffect) {
  proto::SystemSummary facts;
  facts.hostname = "front-desk";
  facts.os_name = "Debian";
  const Row rows[] = {
      {0,
       tc::HostInfo{"front-desk",
                    "Debian",
                    {display(0, 1920, 1080), display(1, 1280, 1024)},
                    1,
                    proto::AccessLevel::Control,
                    facts},
       {1, 7},
       1,
       [&](Dispatcher& d) {
         auto info = d.event<events::HostInfo>(0);
         EXPECT_EQ(info.displays.size(), 2u);
         EXPECT_EQ(info.facts, facts);
         EXPECT_EQ(info.shown, 1u);
         auto access = d.event<events::AccessChanged>(1);
         EXPECT_EQ(access.text, std::nullopt);
         EXPECT_EQ(access.level, proto::AccessLevel::Control);
         EXPECT_TRUE(d.shared->clipboard_state.lock()->may_control);
       }},
      {1,
       tc::VideoFrame{0, 640, 480, 7, true, {1, 2, 3}},
       {},
       0,
       [](Dispatcher& d) {
         EXPECT_EQ(d.shared->frames_received.load(), 1u);
         EXPECT_EQ(d.context.period_frames, 1u);
         EXPECT_EQ(d.context.period_bytes, 3u);
         auto item = d.frames->pop_wait();
         ASSERT_TRUE(item);
         EXPECT_EQ(item->frame, 7u);
       }},
      {2, tc::LegacyPoint{0.5F, 0.5F}, {}, 1, {}},
      {3,
       tc::ClipboardText{"copied"},
       {},
       1,
       [](Dispatcher& d) {
         auto r = d.requests();
         ASSERT_EQ(r.size(), 1u);
         EXPECT_EQ(std::get<clipboard_requests::HostText>(r[0]).text, "copied");
       }},
      {4,
       tc::Chat{"hi"},
       {4},
       1,
       [](Dispatcher& d) { EXPECT_EQ(d.event<events::ChatLine>().text, "hi"); }},
      {5,
       tc::FolderListing{"/home", {{"a", true, 0}}, std::nullopt},
       {14},
       1,
       [](Dispatcher& d) { EXPECT_EQ(d.event<events::FolderListing>().listing.path, "/home"); }},
      // Nobody asked for it: refused with a notice.
      {6, tc::FetchStart{1, "a.txt", 3}, {3}, 1, {}},
      {7, tc::FetchChunk{1, {1}}, {}, 1, {}},
      // No file is being received: the host's answer to an upload.
      {8, tc::TransferDone{1, std::nullopt}, {15}, 1, {}},
      {9,
       tc::Notice{"Control was given back."},
       {3},
       1,
       [](Dispatcher& d) { EXPECT_EQ(d.event<events::Notice>().text, "Control was given back."); }},
      {10, tc::Pong{0}, {}, 0, {}},
      {11,
       tc::DisplayList{{display(0, 800, 600)}, 0},
       {2},
       1,
       [](Dispatcher& d) { EXPECT_EQ(d.event<events::Displays>().displays.size(), 1u); }},
      {12,
       tc::Audio{5, {9}},
       {},
       0,
       [](Dispatcher& d) {
         EXPECT_EQ(d.shared->sound_packets.load(), 1u);
         // The user did not ask for sound: counted, not played.
         EXPECT_EQ(d.sound.try_pop(), std::nullopt);
       }},
      {13,
       tc::SessionKind{proto::DeviceKind::Terminal},
       {17},
       1,
       [](Dispatcher& d) {
         EXPECT_EQ(d.event<events::SessionKind>().kind, proto::DeviceKind::Terminal);
       }},
      {14,
       tc::TerminalOutput{{'$', ' '}},
       {18},
       1,
       [](Dispatcher& d) { EXPECT_EQ(d.event<events::ShellOutput>().bytes.size(), 2u); }},
      {15,
       tc::TerminalEnded{3},
       {19},
       1,
       [](Dispatcher& d) { EXPECT_EQ(d.event<events::ShellEnded>().exit_code, 3); }},
      {16,
       tc::ChatName{"Ana"},
       {6},
       1,
       [](Dispatcher& d) { EXPECT_EQ(d.event<events::ChatName>().name, "Ana"); }},
      {17,
       tc::Access{proto::AccessLevel::View, "Control was taken back."},
       {7},
       1,
       [](Dispatcher& d) {
         auto e = d.event<events::AccessChanged>();
         EXPECT_EQ(e.text, "Control was taken back.");
         EXPECT_EQ(e.level, proto::AccessLevel::View);
         EXPECT_FALSE(d.shared->clipboard_state.lock()->may_control);
       }},
      {18,
       tc::ControlRequest{4, "Bo"},
       {8},
       1,
       [](Dispatcher& d) {
         EXPECT_EQ(d.event<events::ControlQuestion>().id, 4u);
         EXPECT_EQ(d.event<events::ControlQuestion>().asker, "Bo");
       }},
      {19,
       tc::FileAccess{true},
       {9},
       1,
       [](Dispatcher& d) { EXPECT_TRUE(d.event<events::FileAccess>().granted); }},
      {20,
       tc::Handover{1500},
       {12},
       1,
       [](Dispatcher& d) { EXPECT_EQ(d.event<events::Handover>().delay_ms, 1500u); }},
      {21,
       tc::SkipKeyRemaps{true},
       {13},
       1,
       [](Dispatcher& d) { EXPECT_TRUE(d.event<events::PowerToysSkip>().skip); }},
      {22,
       tc::KeepsLog{"Acme IT"},
       {10},
       1,
       [](Dispatcher& d) { EXPECT_EQ(d.event<events::SessionLogged>().keeper, "Acme IT"); }},
      {23, tc::Annotate{proto::Annotate{proto::Clear{}}}, {11}, 1, {}},
      {24,
       tc::ChatPicture{"a.png", {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13,
                                 'I',  'H', 'D', 'R', 0,    0,    0,    1,    0, 0, 0, 1}},
       {5},
       1,
       [](Dispatcher& d) { EXPECT_EQ(d.event<events::ChatPicture>().name, "a.png"); }},
      {25,
       tc::ClipboardInfo{"linux", true, true},
       {},
       1,
       [](Dispatcher& d) {
         auto r = d.requests();
         ASSERT_EQ(r.size(), 1u);
         const auto& info = std::get<clipboard_requests::HostClipboardInfo>(r[0]);
         EXPECT_EQ(info.platform, "linux");
         EXPECT_TRUE(info.shares && info.has_clipboard);
       }},
      {26,
       tc::ClipboardChunk{9, 0, 2, {1, 2, 3}},
       {},
       1,
       [](Dispatcher& d) {
         auto r = d.requests();
         ASSERT_EQ(r.size(), 1u);
         const auto& progress = std::get<clipboard_requests::Progress>(r[0]);
         EXPECT_EQ(progress.done, 3u);
         EXPECT_EQ(progress.total, 2u * 262144u);
       }},
      {27,
       tc::ClipboardResult{9, true, true, std::nullopt},
       {},
       1,
       [](Dispatcher& d) {
         auto answer = d.answers.try_pop();
         ASSERT_TRUE(answer);
         EXPECT_EQ(answer->id, 9u);
         EXPECT_EQ(answer->pasted, 1);
         auto r = d.requests();
         ASSERT_EQ(r.size(), 1u);
         EXPECT_TRUE(std::get<clipboard_requests::TransferResult>(r[0]).ok);
       }},
      {28,
       tc::CpuUsage{250.0F},
       {},
       1,
       [](Dispatcher& d) { EXPECT_EQ(d.shared->stats.get().remote_cpu, 100.0F); }},
  };
  static_assert(std::variant_size_v<HostToController> == 29);
  ASSERT_EQ(std::size(rows), 29u);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.tag);
    Dispatcher d;
    EXPECT_EQ(row.message.index(), row.tag);
    EXPECT_TRUE(d.run(row.message));
    EXPECT_EQ(d.event_tags(), row.events);
    EXPECT_EQ(d.wakes, row.wakes);
    if (row.check) row.check(d);
  }
}

TEST(Dispatch, LogLinesOfTheHostsFacts) {
  testsupport::LogCapture log;
  Dispatcher d;
  (void)d.run(tc::HostInfo{"h",
                     "o",
                     {display(0, 1920, 1080), display(1, 1280, 1024)},
                     1,
                     proto::AccessLevel::Manage,
                     {}});
  (void)d.run(tc::TerminalEnded{3});
  (void)d.run(tc::TerminalEnded{std::nullopt});
  (void)d.run(tc::SessionKind{proto::DeviceKind::Console});
  (void)d.run(tc::ClipboardInfo{"windows", false, true});
  (void)d.run(tc::Handover{2000});
  const char* lines[] = {
      "session 22A 44B 32X 60Z: host has 2 display(s) [1920x1080, 1280x1024], showing #1, access "
      "manage",
      "session 22A 44B 32X 60Z: the remote shell ended (exit code Some(3))",
      "session 22A 44B 32X 60Z: the remote shell ended (exit code None)",
      "session 22A 44B 32X 60Z: a console session",
      "session 22A 44B 32X 60Z: its clipboard: a windows computer's, not shared",
      "session 22A 44B 32X 60Z: the computer hands over to its desktop; connecting again in 2000 "
      "ms",
  };
  for (const char* line : lines)
    EXPECT_EQ(log.matching(line).size(), 1u) << line;
}

TEST(Dispatch, ChatPicturesAreCheckedBeforeTheyReachTheWindow) {
  std::vector<std::uint8_t> png(921600, 0);
  png[0] = 0x89;
  png[1] = 'P';
  png[2] = 'N';
  png[3] = 'G';
  // An IHDR of 640 x 480.
  for (std::size_t i = 0; i < 4; ++i)
    png[12 + i] = static_cast<std::uint8_t>("IHDR"[i]);
  png[18] = 0x02, png[19] = 0x80, png[22] = 0x01, png[23] = 0xE0;
  std::vector<std::uint8_t> too_long = png;
  too_long.push_back(0);
  std::vector<std::uint8_t> bomb = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0,    13,
                                    'I',  'H', 'D', 'R', 0,    0,    0xEA, 0x60, 0, 0, 0xEA, 0x60};
  bomb.resize(300, 0);
  struct Case {
    const char* what;
    std::vector<std::uint8_t> data;
    bool shown;
  };
  const Case cases[] = {
      {"921,600 bytes", png, true},
      {"921,601 bytes", too_long, false},
      {"FF D8 00, whose size cannot be read", {0xFF, 0xD8, 0x00}, false},
      {"a stray byte before the frame header",
       {0xFF, 0xD8, 0x00, 0xFF, 0xC0, 0x00, 0x11, 0x08, 0x2A, 0xF8, 0x2A, 0xF8},
       false},
      {"300-byte PNG claiming 60000x60000", bomb, false},
  };
  for (const auto& c : cases) {
    testsupport::LogCapture log;
    Dispatcher d;
    (void)d.run(tc::ChatPicture{"p", c.data});
    EXPECT_EQ(d.event_tags().size(), c.shown ? 1u : 0u) << c.what;
    EXPECT_EQ(d.wakes, 1) << c.what;
    EXPECT_EQ(log.matching("session 22A 44B 32X 60Z: a chat picture").size(), c.shown ? 0u : 1u)
        << c.what;
  }
}

TEST(Dispatch, ClipboardPiecesAssembleOrFailWithANotice) {
  Dispatcher d;
  d.shared->clipboard_state.lock()->progress =
      ClipboardProgress{"Getting their clipboard", 0, 0, d.clock->now()};
  // A piece that does not start a transfer.
  (void)d.run(tc::ClipboardChunk{3, 1, 2, {1}});
  EXPECT_EQ(d.event<events::Notice>().text,
            "Their clipboard did not arrive: a part of the clipboard went missing.");
  EXPECT_FALSE(d.shared->clipboard_state.lock()->progress);
  EXPECT_TRUE(d.requests().empty());

  const auto encoded = proto::encode_clipboard_content({"text", std::nullopt, std::nullopt});
  (void)d.run(tc::ClipboardChunk{4, 0, 1, encoded});
  auto r = d.requests();
  // Only the arrival, no progress for the piece that completes it.
  ASSERT_EQ(r.size(), 1u);
  const auto& arrived = std::get<clipboard_requests::Arrived>(r[0]);
  EXPECT_EQ(arrived.id, 4u);
  EXPECT_EQ(arrived.content.text, "text");
}

TEST(Dispatch, SoundIsPlayedOnlyWhileAskedForAndDroppedWhenTheQueueIsFull) {
  Dispatcher d;
  d.shared->sound_on.store(true);
  for (std::uint32_t seq = 1; seq <= 3; ++seq)
    (void)d.run(tc::Audio{seq, {1}});
  EXPECT_EQ(d.shared->sound_packets.load(), 3u);
  EXPECT_EQ(d.sound.try_pop()->seq, 1u);
  EXPECT_EQ(d.sound.try_pop()->seq, 2u);
  EXPECT_EQ(d.sound.try_pop(), std::nullopt);
}

TEST(Dispatch, PongMeasuresTheRoundTripAndEndsASilence) {
  testsupport::LogCapture log;
  Dispatcher d;
  const std::uint64_t now = d.clock->unix_ms();
  (void)d.run(tc::Pong{now - 35});
  EXPECT_EQ(d.shared->stats.get().rtt_ms, 35u);
  EXPECT_TRUE(log.lines().empty());
  // An echo from the future counts as no delay.
  (void)d.run(tc::Pong{now + 1000});
  EXPECT_EQ(d.shared->stats.get().rtt_ms, 0u);
  d.clock->advance(20s);
  d.context.silence_warned = true;
  (void)d.run(tc::Pong{now});
  EXPECT_EQ(log.matching("session 22A 44B 32X 60Z: the host answers again after 20s").size(), 1u);
  EXPECT_FALSE(d.context.silence_warned);
  (void)d.run(tc::CpuUsage{-5.0F});
  EXPECT_EQ(d.shared->stats.get().remote_cpu, 0.0F);
}

TEST(Dispatch, AFullFrameQueueDropsUpToTheNextKeyFrameAndStillAcknowledges) {
  testsupport::LogCapture log;
  Dispatcher d;  // room for 4 frames or 1000 bytes
  for (std::uint64_t frame = 1; frame <= 6; ++frame)
    EXPECT_TRUE(d.run(tc::VideoFrame{0, 64, 64, frame, frame == 1, {1, 2}}));
  // Frames 5 and 6 found the queue full: one key-frame request, both acknowledged.
  EXPECT_EQ(d.sent(), (std::vector<proto::ControllerToHost>{th::RequestKeyframe{}, th::VideoAck{5},
                                                            th::VideoAck{6}}));
  EXPECT_EQ(log.matching("frames are dropped up to the next key frame").size(), 1u);
  // Room again, but frame 7 is no key frame: still dropped.
  for (int i = 0; i < 4; ++i)
    d.frames->pop_wait();
  (void)d.run(tc::VideoFrame{0, 64, 64, 7, false, {1}});
  (void)d.run(tc::VideoFrame{0, 64, 64, 8, true, {1}});
  (void)d.run(tc::VideoFrame{0, 64, 64, 9, false, {1}});
  EXPECT_EQ(d.sent(), (std::vector<proto::ControllerToHost>{th::VideoAck{7}}));
  EXPECT_EQ(d.frames->pop_wait()->frame, 8u);
  EXPECT_EQ(d.frames->pop_wait()->frame, 9u);
  // A frame beyond the byte budget counts as no room.
  (void)d.run(tc::VideoFrame{0, 64, 64, 10, true, std::vector<std::uint8_t>(1001)});
  EXPECT_EQ(d.sent(),
            (std::vector<proto::ControllerToHost>{th::RequestKeyframe{}, th::VideoAck{10}}));
  EXPECT_EQ(d.shared->frames_received.load(), 10u);

  // With the decode thread gone the session ends.
  d.frames.reset();
  auto stopped = d.run(tc::VideoFrame{0, 64, 64, 11, true, {1}});
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().short_text(), "decoder stopped");
}

TEST(Dispatch, TheTickPingsComputesRatesAndWatchesTheSilence) {
  testsupport::LogCapture log;
  Dispatcher d;
  const std::uint64_t first = d.clock->unix_ms();
  EXPECT_TRUE(run_tick(d.context));
  EXPECT_EQ(d.sent(), (std::vector<proto::ControllerToHost>{th::Ping{first}}));
  (void)d.run(tc::VideoFrame{0, 64, 64, 1, true, std::vector<std::uint8_t>(250)});
  d.clock->advance(2s);
  EXPECT_TRUE(run_tick(d.context));
  EXPECT_FLOAT_EQ(d.shared->stats.get().fps, 0.5F);
  EXPECT_FLOAT_EQ(d.shared->stats.get().kbps, 1.0F);
  for (int t = 4; t <= 46; t += 2) {
    d.clock->advance(2s);
    auto ticked = run_tick(d.context);
    EXPECT_EQ(log.matching("the host has not answered for").size(), t > 7 ? 1u : 0u) << t;
    if (t > 45) {
      ASSERT_FALSE(ticked);
      EXPECT_EQ(ticked.error().short_text(),
                "connection lost: the computer has not answered for 45s");
    } else {
      EXPECT_TRUE(ticked) << t;
    }
  }
  EXPECT_EQ(log.matching("session 22A 44B 32X 60Z: the host has not answered for 8s; frames "
                         "received=1 decoded=0 shown=0 decode_errors=0, input queued=0, messages "
                         "sent=0, sound packets=0")
                .size(),
            1u);
  // The tick never wakes the window.
  EXPECT_EQ(d.wakes, 0);
}

TEST(Dispatch, APongEndsASilenceAndTheNextSilenceWarnsAgainWhileStatisticsComeEveryTenSeconds) {
  testsupport::LogCapture log;
  Dispatcher d;
  for (int t = 0; t <= 30; t += 2) {
    if (t > 0) d.clock->advance(2s);
    EXPECT_TRUE(run_tick(d.context)) << t;
    if (t == 20) (void)d.run(tc::Pong{d.clock->unix_ms() - 35});
  }
  EXPECT_EQ(log.matching("session 22A 44B 32X 60Z: the host answers again after 20s").size(), 1u);
  // Once at 8 s, and again 8 s after the Pong.
  EXPECT_EQ(log.matching("session 22A 44B 32X 60Z: the host has not answered for 8s; ").size(), 2u);
  EXPECT_EQ(log.matching("the host has not answered for").size(), 2u);
  const auto statistics = log.matching(" fps, ");
  ASSERT_EQ(statistics.size(), 3u);
  EXPECT_NE(statistics[0].find("session 22A 44B 32X 60Z: 0 fps, 0 kbit/s, rtt 0 ms; frames "
                               "received=0 decoded=0"),
            std::string::npos)
      << statistics[0];
  EXPECT_NE(statistics[2].find(": 0 fps, 0 kbit/s, rtt 35 ms; "), std::string::npos)
      << statistics[2];
}

}  // namespace
}  // namespace zk::client
