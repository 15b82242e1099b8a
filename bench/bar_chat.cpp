// A frame of the session bar with its chat window open on 50 received pictures of 0.86 MB each,
// every one shown, beside the same bar with its chat open and empty; the host is a loopback
// stand-in that answers the bar's status, chat and picture requests. Frames are timed by the
// processor time of the thread that draws them. The goal: at most 1.2 times the empty chat's
// time.
#include <benchmark/benchmark.h>

#include <imgui.h>

#include <boost/asio/thread_pool.hpp>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <random>
#include <thread>
#include <vector>

#include "../gui/tests/scripted_control.hpp"
#include "zk/base/base64.hpp"
#include "zk/media/png_encode.hpp"
#include "zorvik/gui/session_bar/session_bar_app.hpp"
#include "zorvik/host/clock.hpp"
#include "zorvik/host/control/client.hpp"
#include "zorvik/host/control/records.hpp"
#include "zorvik/host/status.hpp"

namespace {

namespace bar = zorvik::gui::session_bar;
namespace host = zorvik::host;
using namespace std::chrono_literals;

constexpr std::size_t kPictures = 50;
// Frames are timed in batches, in turns; the quickest batch of each stands for its frame, the
// others having shared the machine with whatever else ran.
constexpr int kRounds = 16;
constexpr int kFramesPerBatch = 2000;

class NoWindow final : public bar::BarWindow {
 public:
  void close() override {}
  void set_inner_size(std::array<float, 2>) override {}
  void set_outer_position(std::array<float, 2>) override {}
  std::optional<bar::Area> outer_rect() const override { return bar::Area{0, 0, 304, 42}; }
  std::optional<float> native_pixels_per_point() const override { return 1.0F; }
  std::optional<std::array<float, 2>> monitor_size() const override { return std::nullopt; }
  void start_drag() override {}
  bool exclude_from_capture() override { return true; }
};

class NoKeys final : public bar::DrawingKeys {
 public:
  zk::Status grab() override { return {}; }
  std::size_t take_presses() override { return 0; }
};

// A PNG of noise that deflate cannot shrink, about 0.86 MB.
std::vector<std::uint8_t> noisy_png() {
  constexpr std::uint32_t w = 512, h = 480;
  std::vector<std::uint8_t> rgba(std::size_t{w} * h * 4);
  std::mt19937 random(7);
  for (std::size_t i = 0; i < rgba.size(); ++i)
    rgba[i] = (i % 4 == 3) ? 255 : static_cast<std::uint8_t>(random());
  return *zk::media::encode_png(w, h, rgba);
}

double thread_seconds() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

host::HostStatus status_with(std::size_t pictures) {
  host::HostStatus status;
  status.sessions = {host::SessionSummary{7, "Ann", "control", "direct", false}};
  for (std::size_t i = 1; i <= pictures; ++i) {
    host::ChatLine line;
    line.seq = i;
    line.session = 7;
    line.peer = "Ann";
    line.text = "picture.png";
    line.picture = "/host/side/picture.png";
    status.chat.push_back(std::move(line));
  }
  return status;
}

struct Figures {
  double empty_seconds = 1e9;
  double full_seconds = 1e9;
  // Of the two batches of each round, next to each other in time.
  double median_round_ratio = 0;
  std::size_t shown = 0;
};

// One bar, its chat open, that the host's status takes in turns from an empty chat to one of
// `pictures` picture lines and back, so that both are timed on the machine as it is then. The
// pictures are fetched and decoded once, the first time; then each is only shown.
Figures chat_frames(std::size_t pictures, const std::string& picture_answer) {
  bar::testing::ScriptedControl control;
  host::control::set_control_port(control.port());
  control.on("board", "null");
  control.on("bar-bye", "{}");
  control.on("bar-picture", picture_answer);
  const auto answer_status = [&](std::size_t lines) {
    const std::string json = *host::HostStatus::serialize(status_with(lines));
    for (const char* word : {"bar", "bar-chat", "bar-control", "bar-clipboard"})
      control.on(word, json);
  };
  answer_status(0);

  boost::asio::thread_pool pool(2);
  Figures figures;
  {
    zorvik::gui::shell::GuiContext ctx;
    bar::BarParts parts;
    parts.clock = host::steady_clock();
    parts.executor = pool.get_executor();
    parts.window = std::make_unique<NoWindow>();
    parts.monitors = [] {
      return zk::Result<std::vector<zk::media::Rect>>(
          std::vector<zk::media::Rect>{{0, 0, 1920, 1080}});
    };
    parts.drawing_keys = []() -> zk::Result<std::unique_ptr<bar::DrawingKeys>> {
      return std::unique_ptr<bar::DrawingKeys>(std::make_unique<NoKeys>());
    };
    bar::SessionBarApp app(ctx, std::move(parts));
    const auto frame = [&] {
      ImGui::SetCurrentContext(ctx.imgui());
      ctx.begin_frame(ImVec2(1920, 1080), 1.0F / 60);
      app.update(ctx);
      ctx.end_frame();
    };
    // Frames until the bar holds `lines` chat lines and, with pictures, shows every one.
    const auto settle = [&](std::size_t lines) {
      const auto give_up = std::chrono::steady_clock::now() + 120s;
      while (std::chrono::steady_clock::now() < give_up) {
        frame();
        bool stored = false;
        {
          std::lock_guard lock(app.shared()->mutex);
          stored = app.shared()->status && app.shared()->status->sessions.size() == 1 &&
                   app.shared()->status->chat.size() == lines;
        }
        app.state().chat_open = true;
        if (stored && app.chat().picture_textures.size() + app.chat().undecodable.size() >=
                          std::min(lines, pictures))
          break;
        std::this_thread::sleep_for(2ms);
      }
      for (int i = 0; i < 10; ++i)
        frame();
    };
    // The frame thread's own processor time: a busy machine taking the processor away from it
    // meanwhile does not count.
    const auto batch = [&] {
      const double start = thread_seconds();
      for (int i = 0; i < kFramesPerBatch; ++i)
        frame();
      return (thread_seconds() - start) / kFramesPerBatch;
    };
    std::vector<double> ratios;
    for (int round = 0; round < kRounds; ++round) {
      answer_status(0);
      settle(0);
      const double empty = batch();
      answer_status(pictures);
      settle(pictures);
      const double full = batch();
      figures.empty_seconds = std::min(figures.empty_seconds, empty);
      figures.full_seconds = std::min(figures.full_seconds, full);
      ratios.push_back(full / empty);
      figures.shown = app.chat().picture_textures.size();
    }
    std::sort(ratios.begin(), ratios.end());
    figures.median_round_ratio = ratios[ratios.size() / 2];
  }
  pool.stop();
  pool.join();
  return figures;
}

void BM_BarChatPictures(benchmark::State& state) {
  const std::vector<std::uint8_t> png = noisy_png();
  host::control::BarPicture answer;
  answer.name = "picture.png";
  answer.data = zk::base::base64_encode(png);
  const std::string picture_answer = host::control::BarPicture::serialize(answer);
  for (auto _ : state) {
    const Figures f = chat_frames(kPictures, picture_answer);
    if (f.shown != kPictures) return state.SkipWithError("not every picture showed");
    state.SetIterationTime(f.full_seconds);
    state.counters["fifty_pictures_ms"] = 1000.0 * f.full_seconds;
    state.counters["empty_chat_ms"] = 1000.0 * f.empty_seconds;
    state.counters["ratio"] = f.empty_seconds > 0 ? f.full_seconds / f.empty_seconds : 0;
    state.counters["median_round_ratio"] = f.median_round_ratio;
    state.counters["picture_bytes"] = static_cast<double>(png.size());
  }
}
BENCHMARK(BM_BarChatPictures)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
