// The handle's own rules: what send queues and counts, and the end reason the window is told.
#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "mkv_reader.hpp"
#include "zk/client/client_session.hpp"
#include "zk/client/recording_hooks.hpp"
#include "zk/client/session_task.hpp"
#include "zk/media/png_decode.hpp"
#include "zk/proto/handshake_error.hpp"
#include "zk/testsupport/temp_dir.hpp"

namespace zk::client {
namespace {

namespace fs = std::filesystem;
namespace th = proto::to_host;
using proto::ControllerToHost;
using ByteVec = std::vector<std::uint8_t>;

struct Handle {
  Handle() {
    auto [tx, rx] = base::make_queue<ControllerToHost>();
    session.outgoing = std::move(tx);
    outgoing = std::move(rx);
    session.shared = std::make_shared<SessionShared>();
    session.keys = std::make_shared<KeyTracker>();
  }
  // Everything queued for the host so far.
  std::vector<ControllerToHost> sent() {
    std::vector<ControllerToHost> out;
    while (auto m = outgoing.try_pop())
      out.push_back(std::move(*m));
    return out;
  }
  ClientSession session;
  base::Receiver<ControllerToHost> outgoing;
};

// An access unit with parameter sets and an IDR slice: enough to start a recording's file.
const ByteVec kKeyFrame = {0,    0,    0,    1,    0x67, 0x42, 0xC0, 0x1E, 0xDA, 0,    0,    0,   1,
                           0x68, 0xCE, 0x3C, 0x80, 0,    0,    0,    1,    0x65, 0x88, 0x84, 0x21};

TEST(ClientSessionSend, SoundRequestsAndInputCounting) {
  struct Case {
    const char* what;
    ControllerToHost message;
    bool recording_wants_sound;
    ControllerToHost sent;
    std::uint32_t kept_bitrate;
    bool sound_on;
    std::uint64_t input;
  };
  const Case cases[] = {
      {"sound off while recording", th::SetSound{0}, true, th::SetSound{96000}, 0, false, 0},
      {"sound off", th::SetSound{0}, false, th::SetSound{0}, 0, false, 0},
      {"sound on while recording", th::SetSound{64000}, true, th::SetSound{64000}, 64000, true, 0},
      {"pointer", th::PointerMove{0.1F, 0.2F}, false, th::PointerMove{0.1F, 0.2F}, 0, false, 1},
      {"button", th::PointerButton{proto::MouseButton::Left, true}, false,
       th::PointerButton{proto::MouseButton::Left, true}, 0, false, 1},
      {"wheel", th::Scroll{0, 1}, false, th::Scroll{0, 1}, 0, false, 1},
      {"key", th::KeyEvent{proto::Key::A, true}, false, th::KeyEvent{proto::Key::A, true}, 0, false,
       1},
      {"relative pointer", th::PointerMoveBy{3, -4}, false, th::PointerMoveBy{3, -4}, 0, false, 1},
      {"release all is not counted", th::ReleaseAll{}, false, th::ReleaseAll{}, 0, false, 0},
      {"chat is not input", th::Chat{"hi"}, false, th::Chat{"hi"}, 0, false, 0},
  };
  for (const auto& c : cases) {
    Handle h;
    h.session.shared->sound_request.lock()->recording_wants_sound = c.recording_wants_sound;
    h.session.send(c.message);
    EXPECT_EQ(h.outgoing.try_pop(), c.sent) << c.what;
    EXPECT_EQ(h.session.shared->sound_request.get().bitrate, c.kept_bitrate) << c.what;
    EXPECT_EQ(h.session.shared->sound_on.load(), c.sound_on) << c.what;
    EXPECT_EQ(h.session.shared->input_queued.load(), c.input) << c.what;
  }
}

TEST(ClientSessionSend, KeysGoThroughTheTrackerAndNothingFailsOnceTheSessionEnded) {
  Handle h;
  h.session.send_key(0, true, KeyOptions{true, false});
  EXPECT_EQ(h.outgoing.try_pop(), (ControllerToHost{th::KeyEvent{proto::Key::A, true}}));
  EXPECT_EQ(h.outgoing.try_pop(), (ControllerToHost{th::KeyEvent{proto::Key::A, false}}));
  EXPECT_EQ(h.session.shared->input_queued.load(), 2u);
  h.outgoing.close();
  h.session.send(th::Chat{"dropped"});
  h.session.send_key(0, false, KeyOptions{});
}

TEST(EndReason, WrongPasswordByItsKindAndChainsJoined) {
  EXPECT_EQ(end_reason(Status{}), std::nullopt);
  EXPECT_EQ(end_reason(fail(proto::to_error(proto::HandshakeError::wrong_password()))),
            "Wrong password");
  EXPECT_EQ(
      end_reason(fail(
          proto::to_error(proto::HandshakeError::wrong_password()).context("while connecting"))),
      "Wrong password");
  // The same words without the kind are just a message.
  EXPECT_EQ(end_reason(fail(Error::from_text("wrong password"))), "wrong password");
  EXPECT_EQ(end_reason(fail(os_error(ECONNREFUSED).context("could not connect to 10.0.0.5:21420"))),
            "could not connect to 10.0.0.5:21420: Connection refused");
  EXPECT_EQ(end_reason(fail(proto::to_error(proto::HandshakeError::rejected("busy")))),
            "connection rejected: busy");

  // The window decides on the kind told beside the text.
  EXPECT_EQ(end_reason_kind(Status{}), EndReason::Closed);
  EXPECT_EQ(
      end_reason_kind(fail(
          proto::to_error(proto::HandshakeError::wrong_password()).context("while connecting"))),
      EndReason::WrongPassword);
  EXPECT_EQ(end_reason_kind(fail(Error::from_text("Wrong password"))), EndReason::Failed);
}

TEST(CaptureCommands, ARecordingAsksForTheSoundOnlyWhileTheUserHasItOff) {
  struct Case {
    const char* what;
    std::optional<std::uint32_t> user_bitrate;
    bool window_stops;  // else the session's end stops it, without a sender
    std::vector<ControllerToHost> at_start;
    std::vector<ControllerToHost> at_stop;
  };
  const Case cases[] = {
      {"sound off",
       std::nullopt,
       true,
       {th::RequestKeyframe{}, th::SetSound{96000}},
       {th::SetSound{0}}},
      {"sound off, the session ends",
       std::nullopt,
       false,
       {th::RequestKeyframe{}, th::SetSound{96000}},
       {}},
      {"sound on", 64000, true, {th::SetSound{64000}, th::RequestKeyframe{}}, {}},
  };
  for (const auto& c : cases) {
    Handle h;
    testsupport::TempDir folder;
    if (c.user_bitrate) h.session.send(th::SetSound{*c.user_bitrate});
    auto path = h.session.start_recording(folder.path() / "recordings", "front-desk");
    ASSERT_TRUE(path) << c.what << ": " << path.error().chained_text();
    EXPECT_EQ(h.sent(), c.at_start) << c.what;
    const SoundRequest request = h.session.shared->sound_request.get();
    EXPECT_TRUE(request.recording_wants_sound) << c.what;
    // The user's choice is what it was.
    EXPECT_EQ(request.bitrate, c.user_bitrate.value_or(0)) << c.what;
    EXPECT_EQ(h.session.shared->sound_on.load(), c.user_bitrate.has_value()) << c.what;

    auto stopped = h.session.shared->stop_recording(c.window_stops ? &h.session.outgoing : nullptr);
    ASSERT_TRUE(stopped) << c.what;
    EXPECT_EQ(h.sent(), c.at_stop) << c.what;
    EXPECT_FALSE(h.session.shared->sound_request.get().recording_wants_sound) << c.what;
    EXPECT_EQ(h.session.shared->sound_on.load(), c.user_bitrate.has_value()) << c.what;
  }
}

TEST(CaptureCommands, ASecondStartFailsAndTheFirstRecordingRunsOn) {
  Handle h;
  testsupport::TempDir folder;
  EXPECT_FALSE(h.session.recording_status());
  auto first = h.session.start_recording(folder.path() / "recordings", "front-desk");
  ASSERT_TRUE(first) << first.error().chained_text();
  EXPECT_EQ(first->parent_path(), folder.path() / "recordings");
  EXPECT_TRUE(first->filename().string().starts_with("Zorvik front-desk 20")) << *first;
  EXPECT_EQ(first->extension(), ".mkv");
  h.sent();

  auto second = h.session.start_recording(folder.path() / "other", "front-desk");
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().chained_text(), fmt::format("already recording to {}", first->string()));
  EXPECT_TRUE(h.sent().empty()) << "neither a key frame nor sound is asked for again";
  EXPECT_FALSE(fs::exists(folder.path() / "other"));

  auto status = h.session.recording_status();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->path, *first);
  EXPECT_EQ(status->elapsed, std::chrono::steady_clock::duration::zero()) << "no picture yet";
  record_video_frame(*h.session.shared, h.session.outgoing, kKeyFrame, 320, 240);
  record_audio_packet(*h.session.shared, h.session.outgoing, 1, ByteVec(40, 0x5A));
  EXPECT_EQ(h.session.recording_status()->path, *first);

  auto stopped = h.session.shared->stop_recording(&h.session.outgoing);
  ASSERT_TRUE(stopped && *stopped) << stopped->error().chained_text();
  EXPECT_EQ(**stopped, *first);
  EXPECT_FALSE(h.session.recording_status());
  const auto layout = record::testing::read_layout(record::testing::read_file(first->string()));
  ASSERT_EQ(layout.clusters.size(), 1u);
  EXPECT_EQ(layout.clusters[0].blocks.size(), 2u);
}

// The window's stop returns at once; the outcome follows as a notice and a wake.
TEST(CaptureCommands, TheWindowsStopTellsTheOutcomeInANotice) {
  Handle h;
  testsupport::TempDir folder;
  auto path = h.session.start_recording(folder.path() / "recordings", "front-desk");
  ASSERT_TRUE(path) << path.error().chained_text();
  record_video_frame(*h.session.shared, h.session.outgoing, kKeyFrame, 320, 240);
  h.sent();
  std::promise<void> woken;
  auto wake = woken.get_future();
  ASSERT_TRUE(h.session.stop_recording([&woken] { woken.set_value(); }));
  EXPECT_EQ(h.sent(), (std::vector<ControllerToHost>{th::SetSound{0}}));
  EXPECT_FALSE(h.session.recording_status());
  ASSERT_EQ(wake.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  std::vector<std::string> notices;
  for (const auto& event : h.session.shared->take_events())
    if (const auto* notice = std::get_if<events::Notice>(&event)) notices.push_back(notice->text);
  EXPECT_EQ(notices, std::vector<std::string>{"The recording was saved to " + path->string()});
  EXPECT_FALSE(h.session.stop_recording([] { ADD_FAILURE() << "none ran"; }));
}

TEST(CaptureCommands, TheCurrentPictureOutlivesTheWindowsTakeAndBecomesTheScreenshot) {
  Handle h;
  testsupport::TempDir folder;
  SessionShared& shared = *h.session.shared;
  EXPECT_FALSE(h.session.current_picture());
  auto none = h.session.save_screenshot(folder.path() / "shots", "front-desk");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().chained_text(), "no picture yet");
  EXPECT_FALSE(fs::exists(folder.path() / "shots"));

  // Only the newest slot filled: that one is the current picture.
  auto gray = std::make_shared<const ByteVec>(3 * 2 * 4, 0x80);
  shared.latest_picture.set(Picture{gray, 1, 3, 2});
  EXPECT_EQ(h.session.current_picture()->pixels, gray);

  ByteVec pixels;
  for (std::uint8_t i = 0; i < 6; ++i)
    pixels.insert(pixels.end(), {static_cast<std::uint8_t>(40 * i), 7, static_cast<std::uint8_t>(i),
                                 static_cast<std::uint8_t>(i * 30)});
  auto shared_pixels = std::make_shared<const ByteVec>(pixels);
  shared.publish_picture(Picture{shared_pixels, 2, 3, 2});
  ASSERT_TRUE(shared.take_latest_picture());
  EXPECT_FALSE(shared.take_latest_picture()) << "the window took it";
  auto current = h.session.current_picture();
  ASSERT_TRUE(current);
  EXPECT_EQ(current->frame, 2u);
  EXPECT_EQ(current->pixels, shared_pixels) << "shared, not copied";

  auto saved = h.session.save_screenshot(folder.path() / "shots", "front-desk");
  ASSERT_TRUE(saved) << saved.error().chained_text();
  EXPECT_EQ(saved->parent_path(), folder.path() / "shots");
  EXPECT_TRUE(saved->filename().string().starts_with("Zorvik front-desk 20")) << *saved;
  EXPECT_EQ(saved->extension(), ".png");
  std::ifstream in(*saved, std::ios::binary);
  const ByteVec bytes((std::istreambuf_iterator<char>(in)), {});
  auto decoded = media::decode_png(bytes, 100);
  ASSERT_TRUE(decoded) << decoded.error().chained_text();
  EXPECT_EQ(decoded->width, 3u);
  EXPECT_EQ(decoded->height, 2u);
  // The alpha is not kept: every pixel reads back opaque.
  for (std::size_t i = 3; i < pixels.size(); i += 4)
    pixels[i] = 0xFF;
  EXPECT_EQ(decoded->pixels, pixels);
}

TEST(RecordingHooks, AFailedWriteStopsTheRecordingTellsTheWindowAndEndsItsSound) {
  Handle h;
  testsupport::TempDir tmp;
  SessionShared& shared = *h.session.shared;
  const fs::path folder = tmp.path() / "recordings";
  auto first = h.session.start_recording(folder, "front-desk");
  ASSERT_TRUE(first) << first.error().chained_text();
  record_video_frame(shared, h.session.outgoing, kKeyFrame, 320, 240);
  h.sent();
  // The folder is gone and a file has its name: the next file of the recording cannot be made.
  const fs::path moved = tmp.path() / "moved";
  fs::rename(folder, moved);
  std::ofstream(folder) << "in the way";
  record_video_frame(shared, h.session.outgoing, kKeyFrame, 640, 480);

  EXPECT_FALSE(shared.recorder.running());
  EXPECT_EQ(h.sent(), (std::vector<ControllerToHost>{th::SetSound{0}}));
  EXPECT_FALSE(shared.sound_request.get().recording_wants_sound);
  auto events = shared.take_events();
  ASSERT_EQ(events.size(), 1u);
  const auto* notice = std::get_if<events::Notice>(&events[0]);
  ASSERT_NE(notice, nullptr);
  EXPECT_EQ(notice->text,
            fmt::format("The recording stopped: the recording stopped early (cannot create a file "
                        "in {}: Not a directory); {} has what was recorded until then",
                        folder.string(), first->string()));
  // The first file was finished where it now lies.
  const auto layout = record::testing::read_layout(
      record::testing::read_file((moved / first->filename()).string()));
  EXPECT_NE(layout.segment_size, record::testing::Element::kUnknown);
  EXPECT_EQ(layout.clusters.size(), 1u);
}

TEST(SessionShared, APictureTheWindowNeverTookCountsForTheRowsChangedSinceTheShownOne) {
  auto pixels = std::make_shared<const ByteVec>(4 * 8 * 4, 0x10);
  using Rows = std::optional<media::RowSpan>;
  struct Case {
    const char* what;
    Rows untaken;
    std::uint32_t untaken_height;
    Rows newest;
    Rows taken;
  };
  const Case cases[] = {
      {"both known", media::RowSpan{1, 2}, 8, media::RowSpan{5, 7}, media::RowSpan{1, 7}},
      {"the untaken one unchanged", media::RowSpan{}, 8, media::RowSpan{5, 7},
       media::RowSpan{5, 7}},
      {"the untaken one unknown", std::nullopt, 8, media::RowSpan{5, 7}, std::nullopt},
      {"the newest unknown", media::RowSpan{1, 2}, 8, std::nullopt, std::nullopt},
      {"the untaken one of another size", media::RowSpan{1, 2}, 4, media::RowSpan{5, 7},
       std::nullopt},
  };
  for (const Case& c : cases) {
    SessionShared shared;
    shared.publish_picture(Picture{pixels, 1, 4, c.untaken_height, 1, c.untaken});
    shared.publish_picture(Picture{pixels, 2, 4, 8, 2, c.newest});
    auto taken = shared.take_latest_picture();
    ASSERT_TRUE(taken) << c.what;
    EXPECT_EQ(taken->frame, 2u) << c.what;
    EXPECT_EQ(taken->changed_rows, c.taken) << c.what;
    // Once taken, the next picture's own rows stand alone.
    shared.publish_picture(Picture{pixels, 3, 4, 8, 3, media::RowSpan{6, 7}});
    EXPECT_EQ(shared.take_latest_picture()->changed_rows, Rows(media::RowSpan{6, 7})) << c.what;
  }
}

TEST(SessionShared, AndTheColumnsChangedWithinThoseRows) {
  auto pixels = std::make_shared<const ByteVec>(8 * 8 * 4, 0x10);
  using Span = std::optional<media::RowSpan>;
  struct Case {
    const char* what;
    Span untaken_rows, untaken_columns, newest_columns, taken;
  };
  const Case cases[] = {
      {"both known", media::RowSpan{1, 2}, media::RowSpan{0, 2}, media::RowSpan{5, 6},
       media::RowSpan{0, 6}},
      {"the untaken one unchanged", media::RowSpan{}, std::nullopt, media::RowSpan{5, 6},
       media::RowSpan{5, 6}},
      {"the untaken one's columns unknown", media::RowSpan{1, 2}, std::nullopt,
       media::RowSpan{5, 6}, std::nullopt},
      {"the newest one's columns unknown", media::RowSpan{1, 2}, media::RowSpan{0, 2}, std::nullopt,
       std::nullopt},
      {"the untaken one's rows unknown", std::nullopt, media::RowSpan{0, 2}, media::RowSpan{5, 6},
       std::nullopt},
  };
  for (const Case& c : cases) {
    SessionShared shared;
    shared.publish_picture(Picture{pixels, 1, 8, 8, 1, c.untaken_rows, c.untaken_columns});
    shared.publish_picture(Picture{pixels, 2, 8, 8, 2, media::RowSpan{4, 5}, c.newest_columns});
    auto taken = shared.take_latest_picture();
    ASSERT_TRUE(taken) << c.what;
    EXPECT_EQ(taken->changed_columns, c.taken) << c.what;
  }
}

}  // namespace
}  // namespace zk::client
