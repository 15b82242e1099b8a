// Chat markdown drawn in a real window: a native window on a private Xvfb renders a message with
// every style; the screen, read back through the program's own capture, shows the text, the
// link's colour and the code background, and a click on the link (XTest) hands its address to
// the opener. ZORVIK_TEST_SCREENSHOTS=<folder> keeps the screenshots for a person to look at.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>

#include "zk/media/png_encode.hpp"
#include "zk/media/screen_capturer.hpp"
#include "zk/media/x11_capture.hpp"
#include "zk/testsupport/run_tool.hpp"
#include "zk/testsupport/scoped_env.hpp"
#include "zk/testsupport/x_client.hpp"
#include "zk/testsupport/xvfb.hpp"
#include "zorvik/gui/markdown/render_markdown.hpp"
#include "zorvik/gui/shell/native_window.hpp"
#include "zorvik/gui/shell/root_area.hpp"
#include "zorvik/gui/theme.hpp"

namespace zorvik::gui::markdown {
namespace {

using namespace std::chrono_literals;

constexpr const char* kMessage =
    "# A heading in chat\n"
    "**Bold words** then _italic words_ then ~~struck words~~ then `inline code` and "
    "[docs](https://example.org/a).\n"
    "A long line wraps at the window's edge, word by word, and keeps going on the next row.\n"
    "> a quoted line\n"
    "- a bullet item\n"
    "007. a numbered item with été and naïve\n"
    "```\nint code_block = 1;\n```";

constexpr shell::Colour kText{235, 235, 235, 255};
const char* kAppId = "zorvik-markdown-test";

class MarkdownApp final : public shell::App {
 public:
  explicit MarkdownApp(std::function<void(const std::string&)> opened)
      : opened_(std::move(opened)) {}
  void update(shell::GuiContext& ctx) override {
    shell::RootArea root("markdown", shell::to_imgui_colour(shell::Colour{20, 24, 28, 255}));
    ImGui::SetCursorScreenPos(ImVec2(12, 12));
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    ImGui::BeginChild("area", ImVec2(display.x - 24, display.y - 24));
    render_markdown(ctx, kMessage, 16.0F, kText, opened_);
    ImGui::EndChild();
  }

 private:
  std::function<void(const std::string&)> opened_;
};

struct Box {
  int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
  long count = 0;
  void add(int x, int y) {
    x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    ++count;
  }
};

// Pixels of the window within `tolerance` of 0xRRGGBB.
Box find_colour(const zk::media::CapturedFrame& f, const zk::testsupport::XWindow& w,
                std::uint32_t rgb, int tolerance) {
  Box box;
  for (int y = w.y; y < w.y + w.height && y < static_cast<int>(f.height); ++y) {
    for (int x = w.x; x < w.x + w.width && x < static_cast<int>(f.width); ++x) {
      const std::uint8_t* p = &f.pixels[(static_cast<std::size_t>(y) * f.width + x) * 4];
      if (std::abs(p[0] - static_cast<int>(rgb >> 16 & 0xFF)) <= tolerance &&
          std::abs(p[1] - static_cast<int>(rgb >> 8 & 0xFF)) <= tolerance &&
          std::abs(p[2] - static_cast<int>(rgb & 0xFF)) <= tolerance)
        box.add(x, y);
    }
  }
  return box;
}

void keep_screenshot(const zk::media::CapturedFrame& f, const std::string& name) {
  const char* folder = std::getenv("ZORVIK_TEST_SCREENSHOTS");
  if (folder == nullptr) return;
  auto png = zk::media::encode_png(f.width, f.height, f.pixels);
  if (png)
    std::ofstream(std::string(folder) + "/" + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(png->data()),
               static_cast<std::streamsize>(png->size()));
}

TEST(MarkdownWindow, DrawsEveryStyleAndOpensTheLinkThatIsClicked) {
  zk::testsupport::XvfbOptions options;
  options.screen = "640x480x24";
  auto xvfb = zk::testsupport::Xvfb::start(options);
  if (!xvfb) GTEST_SKIP() << "Xvfb cannot start here: " << xvfb.error().chained_text();
  zk::testsupport::ScopedEnv display("DISPLAY", xvfb->display().c_str());

  std::mutex mutex;
  std::vector<std::string> opened;
  std::optional<zk::media::CapturedFrame> drawn, hovered;
  std::optional<zk::testsupport::XWindow> window;
  std::string failure;

  std::thread person([&] {
    auto client = zk::testsupport::XClient::connect(xvfb->display());
    if (!client) return void(failure = "no X client");
    auto found = client->wait_for_window(kAppId, 30s);
    if (!found) return void(failure = "the window never showed");
    window = *found;
    auto backend = zk::media::open_x11_capture_backend(xvfb->display().c_str());
    if (!backend) return void(failure = "no capture");
    auto capturer = zk::media::ScreenCapturer::open_with(std::move(*backend), 0, true);
    if (!capturer) return void(failure = "no capturer");
    auto capture = [&]() -> std::optional<zk::media::CapturedFrame> {
      auto frame = capturer->next_frame(100ms);
      if (frame && *frame) return **frame;
      if (capturer->last_picture()) return *capturer->last_picture();
      return std::nullopt;
    };
    // Each font is baked in the frame after it is first asked for, and the window draws that
    // frame on its next input. The screen is judged once the link's colour shows and two
    // captures 300 ms apart agree, then again after the pointer went to an empty corner.
    auto settle = [&] {
      const auto deadline = std::chrono::steady_clock::now() + 30s;
      std::optional<zk::media::CapturedFrame> before;
      while (std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(300ms);
        drawn = capture();
        if (drawn && before && drawn->pixels == before->pixels &&
            find_colour(*drawn, *window, 0x2E9A73, 30).count > 20)
          return;
        before = drawn;
      }
    };
    settle();
    (void)client->move_pointer(static_cast<std::int16_t>(window->x + window->width - 5),
                               static_cast<std::int16_t>(window->y + window->height - 5));
    settle();
    const Box link = drawn ? find_colour(*drawn, *window, 0x2E9A73, 30) : Box{};
    if (link.count > 20) {
      (void)client->move_pointer(static_cast<std::int16_t>((link.x0 + link.x1) / 2),
                                 static_cast<std::int16_t>((link.y0 + link.y1) / 2));
      zk::testsupport::run_tool({"env", "DISPLAY=" + xvfb->display(), "xdotool", "click", "1"},
                                30s);
      for (const auto give_up = std::chrono::steady_clock::now() + 30s;
           std::chrono::steady_clock::now() < give_up;) {
        {
          std::lock_guard lock(mutex);
          if (!opened.empty()) break;
        }
        std::this_thread::sleep_for(50ms);
      }
      std::this_thread::sleep_for(300ms);
      hovered = capture();
    }
    (void)client->request_close(window->id);
  });

  shell::NativeOptions native;
  native.title = "Markdown";
  native.app_id = kAppId;
  native.inner_size = {420.0F, 440.0F};
  auto shown = shell::run_native(native, [&](shell::GuiContext& ctx) {
    theme::install_fonts(ctx, true);
    return std::make_unique<MarkdownApp>([&](const std::string& address) {
      std::lock_guard lock(mutex);
      opened.push_back(address);
    });
  });
  person.join();
  ASSERT_TRUE(shown) << shown.error().chained_text();
  ASSERT_EQ(failure, "");
  ASSERT_TRUE(drawn);
  keep_screenshot(*drawn, "markdown-drawn.png");
  if (hovered) keep_screenshot(*hovered, "markdown-hovered.png");

  // Text in its colour, the link in the theme's link colour, the code background.
  EXPECT_GT(find_colour(*drawn, *window, 0xEBEBEB, 8).count, 500);
  EXPECT_GT(find_colour(*drawn, *window, 0x2E9A73, 30).count, 20);
  const Box code = find_colour(*drawn, *window, 0x404040, 2);
  EXPECT_GT(code.count, 1000);
  std::lock_guard lock(mutex);
  EXPECT_EQ(opened, std::vector<std::string>{"https://example.org/a"});
}

}  // namespace
}  // namespace zorvik::gui::markdown
