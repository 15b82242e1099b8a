#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "zk/client/record/screenshot_png.hpp"
#include "zk/testsupport/log_capture.hpp"
#include "zk/testsupport/run_tool.hpp"
#include "zk/testsupport/temp_dir.hpp"

namespace zk::client::record {
namespace {

namespace fs = std::filesystem;
using testsupport::run_tool;

using TempFolder = testsupport::TempDir;

std::vector<std::uint8_t> rgba_picture(std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> px(std::size_t{width} * height * 4);
  for (std::size_t i = 0; i < px.size(); ++i)
    px[i] = static_cast<std::uint8_t>((i * 37 + i / 5) & 0xFF);
  return px;
}

std::string rgb_hex(const std::vector<std::uint8_t>& rgba) {
  std::string out;
  out.reserve(rgba.size() / 4 * 6);
  for (std::size_t i = 0; i < rgba.size(); i += 4)
    out += fmt::format("{:02x}{:02x}{:02x}", rgba[i], rgba[i + 1], rgba[i + 2]);
  return out;
}

constexpr const char* kPilReader =
    "import sys\n"
    "from PIL import Image\n"
    "im = Image.open(sys.argv[1])\n"
    "im.load()\n"
    "print(im.mode, im.size[0], im.size[1])\n"
    "print(im.tobytes().hex())\n";

TEST(SavePng, RgbFilesThatPngcheckAndPilAccept) {
  const struct { std::uint32_t width, height; } sizes[] = {{3, 2}, {70'000, 1}, {700, 600}};
  for (const auto& size : sizes) {
    TempFolder folder;
    const auto pixels = rgba_picture(size.width, size.height);
    auto saved = save_png(size.width, size.height, pixels, folder.path() / "shots", "Zorvik x");
    ASSERT_TRUE(saved) << saved.error().chained_text();
    EXPECT_EQ(saved->filename(), "Zorvik x.png");

    auto check = run_tool({"pngcheck", "-v", saved->string()});
    if (!check.started) GTEST_SKIP() << "pngcheck cannot start";
    EXPECT_EQ(check.status, 0) << check.out << check.err;
    EXPECT_NE(check.out.find("No errors detected"), std::string::npos) << check.out;
    EXPECT_NE(check.out.find("RGB"), std::string::npos) << check.out;

    auto read = run_tool({"/usr/bin/python3", "-c", kPilReader, saved->string()});
    ASSERT_TRUE(read.started) << "python3 cannot start";
    ASSERT_EQ(read.status, 0) << read.err;
    const std::string first = fmt::format("RGB {} {}\n", size.width, size.height);
    ASSERT_EQ(read.out.substr(0, first.size()), first);
    EXPECT_TRUE(read.out.substr(first.size()) == rgb_hex(pixels) + "\n")
        << size.width << "x" << size.height << ": pixels differ";
  }
}

TEST(SavePng, NumbersAShotOfTheSameSecondAndLogsIt) {
  TempFolder folder;
  testsupport::LogCapture log;
  const auto pixels = rgba_picture(4, 4);
  auto first = save_png(4, 4, pixels, folder.path(), "Zorvik a");
  auto second = save_png(4, 4, pixels, folder.path(), "Zorvik a");
  ASSERT_TRUE(first && second);
  EXPECT_EQ(second->filename(), "Zorvik a (2).png");
  EXPECT_EQ(log.matching(fmt::format("screenshot saved to {} (4x4)", second->string())).size(), 1u);
}

TEST(SavePng, TooFewPixelsIsAnEmptyPictureAndMakesNothing) {
  TempFolder folder;
  const fs::path target = folder.path() / "never";
  const std::vector<std::uint8_t> three = {1, 2, 3};
  const struct { std::uint32_t width, height; } sizes[] = {{1, 1}, {0, 5}, {5, 0}};
  for (const auto& size : sizes) {
    auto saved = save_png(size.width, size.height, three, target, "x");
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().chained_text(), "the picture is empty");
  }
  EXPECT_FALSE(fs::exists(target));
}

TEST(SavePng, AFolderThatCannotBeMadeNamesIt) {
  TempFolder folder;
  const fs::path file = folder.path() / "file";
  std::ofstream(file) << "x";
  const auto pixels = rgba_picture(2, 2);
  auto saved = save_png(2, 2, pixels, file / "sub", "x");
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().short_text(), fmt::format("cannot create {}", (file / "sub").string()));
}

// A file-size limit makes the write fail part way: the partial file goes.
TEST(SavePng, AWriteFailureLeavesNoFile) {
  TempFolder folder;
  rlimit saved_limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved_limit), 0);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction saved_action {};
  ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &saved_action), 0);
  rlimit small = saved_limit;
  small.rlim_cur = 20'000;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);

  const auto pixels = rgba_picture(100, 100);
  auto saved = save_png(100, 100, pixels, folder.path(), "Zorvik big");

  ::setrlimit(RLIMIT_FSIZE, &saved_limit);
  ::sigaction(SIGXFSZ, &saved_action, nullptr);
  ASSERT_FALSE(saved);
  const fs::path path = folder.path() / "Zorvik big.png";
  EXPECT_EQ(saved.error().chained_text(), fmt::format("cannot write {}: {}", path.string(),
                                                      std::system_category().message(EFBIG)));
  EXPECT_TRUE(fs::is_empty(folder.path()));
}

}  // namespace
}  // namespace zk::client::record
