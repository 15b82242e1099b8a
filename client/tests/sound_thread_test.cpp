// "zorvik-audio-play" with a recording player: which packets are played, which gaps are
// concealed, and what a session without sound is told.
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "session_fixture.hpp"
#include "zk/client/sound_thread.hpp"
#include "zk/testsupport/log_capture.hpp"

namespace zk::client {
namespace {

using namespace testing;
using testsupport::LogCapture;

// One call of the player: the packet's first byte (its sequence number's low byte), or -1 for
// a concealed packet.
struct Calls {
  std::mutex mutex;
  std::vector<int> played;
  bool dropped = false;
};

class RecordingPlayer final : public AudioPlayer {
 public:
  explicit RecordingPlayer(std::shared_ptr<Calls> calls) : calls_(std::move(calls)) {}
  ~RecordingPlayer() override {
    std::lock_guard lock(calls_->mutex);
    calls_->dropped = true;
  }
  Status play_audio_packet(std::optional<std::span<const std::uint8_t>> packet) override {
    std::lock_guard lock(calls_->mutex);
    calls_->played.push_back(packet ? (*packet)[0] : -1);
    // A packet starting with 0xEE is damaged.
    if (packet && (*packet)[0] == 0xEE)
      return fail(Error::from_text("opus decode: corrupted stream"));
    return {};
  }

 private:
  std::shared_ptr<Calls> calls_;
};

struct Played {
  std::vector<int> played;
  std::vector<ViewerEvent> events;
  int opened = 0;
  bool dropped = false;
};

// Feeds the packets (seq, first byte) through the thread's loop until the queue closes.
Played play(const std::vector<std::pair<std::uint32_t, std::uint8_t>>& packets, bool output_fails) {
  auto environment = std::make_shared<FakeEnvironment>();
  auto calls = std::make_shared<Calls>();
  if (!output_fails)
    environment->players = [calls]() -> Result<std::unique_ptr<AudioPlayer>> {
      return std::make_unique<RecordingPlayer>(calls);
    };
  else
    environment->players = []() -> Result<std::unique_ptr<AudioPlayer>> {
      return fail(Error::from_text("no default sound output").context("sound device Null"));
    };
  auto shared = std::make_shared<SessionShared>();
  auto [tx, rx] = base::make_queue<SoundItem>(kSoundQueue);
  for (const auto& [seq, first] : packets)
    EXPECT_EQ(tx.try_push(SoundItem{seq, {first, 0x01, 0x02}}), base::TryPush::Sent);
  tx.reset();
  remote_sound_loop(SoundThreadInputs{"22A 44B 32X 60Z", environment, std::move(rx), shared});
  Played out;
  {
    std::lock_guard lock(calls->mutex);
    out.played = calls->played;
    out.dropped = calls->dropped;
  }
  for (auto& e : shared->take_events())
    out.events.push_back(std::move(e));
  out.opened = environment->players_opened.load();
  return out;
}

TEST(RemoteSound, ShortRunsOfLostPacketsAreConcealed) {
  constexpr int C = -1;
  struct Case {
    const char* name;
    std::vector<std::pair<std::uint32_t, std::uint8_t>> packets;
    std::vector<int> played;
  };
  const Case cases[] = {
      {"the first packet conceals nothing, whatever its number", {{100, 1}}, {1}},
      {"7, 8, 11: two concealed before 11", {{7, 7}, {8, 8}, {11, 11}}, {7, 8, C, C, 11}},
      {"a run of three", {{1, 1}, {5, 5}}, {1, C, C, C, 5}},
      {"7, 12: a run of four is not concealed", {{7, 7}, {12, 12}}, {7, 12}},
      {"a repeated packet", {{7, 7}, {7, 7}}, {7, 7}},
      {"an older packet", {{8, 8}, {7, 7}}, {8, 7}},
      {"numbers wrap", {{4294967295u, 0xFF}, {1, 1}}, {0xFF, C, 1}},
      {"numbers wrap at once", {{4294967295u, 0xFF}, {0, 0}}, {0xFF, 0}},
      // The damaged packet still counts as the previous one.
      {"a damaged packet", {{7, 7}, {8, 0xEE}, {9, 9}, {11, 11}}, {7, 0xEE, 9, C, 11}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    const Played r = play(c.packets, false);
    EXPECT_EQ(r.played, c.played);
    EXPECT_EQ(r.opened, 1) << "opened at the first packet, once";
    EXPECT_TRUE(r.dropped) << "the player goes with the thread";
    EXPECT_TRUE(r.events.empty());
    const bool damaged = std::find(c.played.begin(), c.played.end(), 0xEE) != c.played.end();
    EXPECT_EQ(
        log.matching("DEBUG zk_client: session 22A 44B 32X 60Z: opus decode: corrupted stream")
            .size(),
        damaged ? 1u : 0u);
  }
}

TEST(RemoteSound, WithoutASoundOutputTheSessionIsToldOnceAndPlaysNothing) {
  LogCapture log;
  const Played r = play({{1, 1}, {2, 2}, {3, 3}, {9, 9}}, true);
  EXPECT_EQ(r.opened, 1) << "never tried again";
  EXPECT_TRUE(r.played.empty());
  ASSERT_EQ(r.events.size(), 1u);
  ASSERT_TRUE(std::holds_alternative<events::Notice>(r.events[0]));
  EXPECT_EQ(std::get<events::Notice>(r.events[0]).text,
            "The remote sound cannot be played here: sound device Null: no default sound output");
  EXPECT_EQ(log.matching(" WARN zk_client: session 22A 44B 32X 60Z: cannot play the remote sound: "
                         "sound device Null: no default sound output")
                .size(),
            1u);
  EXPECT_EQ(log.lines().size(), 1u);
}

TEST(RemoteSound, AQueueWithoutPacketsOpensNothing) {
  const Played r = play({}, false);
  EXPECT_EQ(r.opened, 0);
  EXPECT_TRUE(r.events.empty());
}

}  // namespace
}  // namespace zk::client
