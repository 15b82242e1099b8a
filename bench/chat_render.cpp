// What the chat costs, one run each:
// - a frame of a session window whose open chat holds 10,000 Markdown lines, beside the same
//   window with an empty chat. The goal: at most 2 times its time.
// - making a screenshot ready for chat: `prepare_screenshot` of a 1920 x 1080 screen picture
//   beside a bare quality-85 libjpeg-turbo encode of the same pixels, in turns. The goal: at most
//   1.3 times its time.
#include <benchmark/benchmark.h>

#include <cstdio>

#include <jpeglib.h>

#include <chrono>
#include <cstdlib>
#include <vector>

#include <imgui.h>

#include <fmt/format.h>

#include "bench_picture.hpp"
#include "fed_session.hpp"
#include "zk/client/chat_picture.hpp"
#include "zk/client/chat_picture_prepare.hpp"
#include "zorvik/gui/shell/gui_context.hpp"
#include "zorvik/gui/theme.hpp"

namespace {

namespace viewer = zorvik::gui::viewer;

// The time of one frame of a session window with its chat open on `lines` lines, as the toolkit
// is given it to draw, after the lines came in and were laid out once.
double chat_frame_seconds(std::size_t lines, int frames) {
  zk::bench::FedSession fed;
  viewer::ViewerContext context;
  context.connector = fed.connector();
  context.chime = [] {};
  zorvik::gui::shell::GuiContext ctx;
  zorvik::gui::theme::install_fonts(ctx, false);
  viewer::SessionWindow window(
      1, zk::client::ConnectRequest{zk::client::routes::Direct{"bench:1", ""}, {}},
      std::move(context), false, 2, false);
  fed.session.shared->push_event(zk::client::events::Connected{
      "bench-pc", "Linux", "AB:CD", std::nullopt, zk::proto::AccessLevel::Control});
  for (std::size_t i = 0; i < lines; ++i) {
    fed.session.shared->push_event(zk::client::events::ChatLine{fmt::format(
        "**Line {}** with _some_ `code`, a [link](https://example.org/{}) and ~~more~~ words", i,
        i)});
  }
  window.set_chat_open(true);
  const auto one = [&] {
    ctx.begin_frame(ImVec2(1280, 800), 1.0F / 60.0F);
    window.ui(ctx);
    ctx.end_frame();
  };
  for (int i = 0; i < 5; ++i)
    one();
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < frames; ++i)
    one();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / frames;
  window.close();
  return seconds;
}

void BM_ChatList(benchmark::State& state) {
  constexpr int kFrames = 200;
  for (auto _ : state) {
    const double empty = chat_frame_seconds(0, kFrames);
    const double full = chat_frame_seconds(10000, kFrames);
    state.SetIterationTime(full);
    state.counters["ten_thousand_lines_ms"] = 1000.0 * full;
    state.counters["empty_chat_ms"] = 1000.0 * empty;
    state.counters["ratio"] = empty > 0 ? full / empty : 0;
  }
}
BENCHMARK(BM_ChatList)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// A screen picture with something on it: the gradient, and rows of small dark blocks, as lines
// of text are.
std::vector<std::uint8_t> screen_picture() {
  std::vector<std::uint8_t> rgba = zk::bench::bench_picture(0xC0);
  for (std::uint32_t y = 0; y < zk::bench::kPictureHeight; ++y) {
    if (y % 24 >= 14) continue;
    for (std::uint32_t x = 0; x < zk::bench::kPictureWidth; ++x) {
      if ((x / 7 + y / 24) % 3 == 0 || x % 7 == 0) continue;
      std::uint8_t* p = &rgba[(std::size_t{y} * zk::bench::kPictureWidth + x) * 4];
      p[0] = p[1] = p[2] = static_cast<std::uint8_t>(20 + (x * 13 + y * 7) % 40);
    }
  }
  return rgba;
}

// libjpeg-turbo straight from the RGBA pixels, as a program that only encodes would.
std::size_t bare_encode(const std::vector<std::uint8_t>& rgba) {
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &out, &size);
  info.image_width = zk::bench::kPictureWidth;
  info.image_height = zk::bench::kPictureHeight;
  info.input_components = 4;
  info.in_color_space = JCS_EXT_RGBA;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 85, TRUE);
  jpeg_start_compress(&info, TRUE);
  const std::size_t stride = std::size_t{zk::bench::kPictureWidth} * 4;
  while (info.next_scanline < info.image_height) {
    auto* row = const_cast<JSAMPLE*>(rgba.data() + info.next_scanline * stride);
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::free(out);
  return size;
}

void BM_PrepareScreenshot(benchmark::State& state) {
  const std::vector<std::uint8_t> rgba = screen_picture();
  constexpr int kRounds = 20;
  for (auto _ : state) {
    double ours = 0, bare = 0;
    std::size_t ours_bytes = 0, bare_bytes = 0;
    // In turns, so that both see the same machine.
    for (int i = 0; i < kRounds; ++i) {
      auto start = std::chrono::steady_clock::now();
      auto prepared =
          zk::client::prepare_screenshot(zk::bench::kPictureWidth, zk::bench::kPictureHeight, rgba,
                                         zk::client::kChatPictureMaxBytes);
      ours += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      if (!prepared) return state.SkipWithError("prepare_screenshot failed");
      ours_bytes = prepared->size();
      start = std::chrono::steady_clock::now();
      bare_bytes = bare_encode(rgba);
      bare += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      benchmark::DoNotOptimize(bare_bytes);
    }
    state.SetIterationTime(ours / kRounds);
    state.counters["prepare_screenshot_ms"] = 1000.0 * ours / kRounds;
    state.counters["bare_encode_ms"] = 1000.0 * bare / kRounds;
    state.counters["ratio"] = bare > 0 ? ours / bare : 0;
    state.counters["prepared_bytes"] = static_cast<double>(ours_bytes);
    state.counters["bare_bytes"] = static_cast<double>(bare_bytes);
  }
}
BENCHMARK(BM_PrepareScreenshot)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
