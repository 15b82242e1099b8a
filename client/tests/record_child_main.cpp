// A recording that dies: records ten seconds of our own stream through the recorder and is
// killed (SIGKILL, by itself) the moment its fourth cluster starts to reach the file, so the
// file holds exactly three closed clusters and nothing that finishing would write.
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>

#include "test_streams.hpp"
#include "zk/client/record/recorder.hpp"

namespace {

using namespace zk::client::record;

class KillAtFourthCluster final : public FileWriter {
 public:
  explicit KillAtFourthCluster(std::unique_ptr<FileWriter> file) : file_(std::move(file)) {}
  zk::Status write(std::span<const std::uint8_t> bytes) override {
    static constexpr std::uint8_t kCluster[] = {0x1F, 0x43, 0xB6, 0x75};
    if (bytes.size() >= 4 && std::memcmp(bytes.data(), kCluster, 4) == 0 && ++clusters_ == 4) {
      ::raise(SIGKILL);
    }
    return file_->write(bytes);
  }
  zk::Status seek(std::uint64_t offset) override { return file_->seek(offset); }
  zk::Result<std::uint64_t> position() override { return file_->position(); }

 private:
  std::unique_ptr<FileWriter> file_;
  int clusters_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: zk_record_child FOLDER\n");
    return 2;
  }
  const auto frames = testing::encode_test_video(320, 240, 300, 30, 90);
  const auto packets = testing::opus_test_packets(500);
  RecorderOptions options;
  options.open_file = [](zk::base::UniqueFd fd) -> std::unique_ptr<FileWriter> {
    return std::make_unique<KillAtFourthCluster>(fd_file_writer(std::move(fd)));
  };
  const auto t0 = std::chrono::steady_clock::now();
  auto recorder = Recorder::start(argv[1], "Zorvik crash", options);
  if (!recorder) return 3;
  for (const auto& arrival : testing::session_arrivals(frames.size(), 30, packets.size())) {
    const auto now = t0 + arrival.at;
    if (arrival.video) {
      (void)recorder->write_video(frames[arrival.index].data, 320, 240, now);
    } else {
      (void)recorder->write_audio(static_cast<std::uint32_t>(arrival.index), packets[arrival.index],
                                  now);
    }
  }
  (void)recorder->stop();
  return 4;  // never reached: finishing writes the fourth cluster
}
