// Files both ways through a whole session: uploaded to a scripted host, fetched back, and equal.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "scripted_host.hpp"
#include "session_fixture.hpp"
#include "zk/client/upload_files.hpp"
#include "zk/net/digest.hpp"
#include "zk/testsupport/temp_dir.hpp"

namespace zk::client {
namespace {

using namespace testing;
namespace fs = std::filesystem;
namespace tc = proto::to_controller;
namespace th = proto::to_host;
using testsupport::AsyncRunner;
using testsupport::TempDir;

std::vector<std::uint8_t> random_bytes(std::size_t size) {
  std::vector<std::uint8_t> out(size);
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  for (auto& b : out) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    b = static_cast<std::uint8_t>(state);
  }
  return out;
}

// Keeps what is uploaded by path and sends it back when it is fetched.
struct FileHost {
  std::map<std::string, std::vector<std::uint8_t>> files;
  std::map<std::uint32_t, std::string> open;

  void handle(proto::ControllerToHost& m, ScriptedHost& host) {
    if (auto* start = std::get_if<th::UploadTo>(&m)) {
      open[start->id] = start->path;
      files[start->path].clear();
    } else if (auto* chunk = std::get_if<th::UploadChunk>(&m)) {
      auto& file = files[open[chunk->id]];
      file.insert(file.end(), chunk->data.begin(), chunk->data.end());
    } else if (auto* end = std::get_if<th::UploadEnd>(&m)) {
      host.send(tc::TransferDone{end->id, std::nullopt});
    } else if (auto* fetch = std::get_if<th::Fetch>(&m)) {
      const auto& file = files[fetch->path];
      host.send(tc::FetchStart{fetch->id, fs::path(fetch->path).filename().string(), file.size()});
      for (std::size_t at = 0; at < file.size(); at += kUploadPiece) {
        const std::size_t n = std::min(kUploadPiece, file.size() - at);
        host.send(tc::FetchChunk{fetch->id,
                                 {file.begin() + static_cast<std::ptrdiff_t>(at),
                                  file.begin() + static_cast<std::ptrdiff_t>(at + n)}});
      }
      host.send(tc::TransferDone{fetch->id, std::nullopt});
    }
  }
};

events::TransferProgress finished(WindowProbe& window, SessionShared& shared, std::uint32_t id) {
  while (auto e = window.wait_for<events::TransferProgress>(shared, std::chrono::seconds(120))) {
    if (e->id == id && e->finished) return *e;
  }
  ADD_FAILURE() << "transfer " << id << " never finished";
  return {};
}

TEST(FileTransfer, FiftyMegabytesGoThereAndComeBackUnchanged) {
  AsyncRunner runner;
  TempDir dir;
  const auto data = random_bytes(50'000'000);
  const fs::path local = dir.path() / "big.bin";
  std::ofstream(local, std::ios::binary)
      .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));

  auto files = std::make_shared<FileHost>();
  ScriptedHost host(runner,
                    [files](proto::ControllerToHost& m, ScriptedHost& h) { files->handle(m, h); });
  auto environment = std::make_shared<FakeEnvironment>();
  environment->mode = kClipboardOff;
  WindowProbe window;
  auto session = start_client_session(runner.executor(), routes::Direct{host.address(), kPassword},
                                      test_identity(), environment, window.wake());
  auto& shared = *session.shared;
  ASSERT_TRUE(window.wait_for<events::Connected>(shared));
  // The protocol in use is stored just after the window hears of the connection.
  ASSERT_TRUE(eventually([&] { return shared.peer_protocol.load() != 0; }));

  UploadInputs upload;
  upload.files = {UploadFile{local, "incoming/big.bin", false, 2'000'000}};
  upload.bulk = session.bulk;
  upload.shared = session.shared;
  asio::co_spawn(runner.executor(), upload_files_task(std::move(upload)), asio::detached);
  const auto sent = finished(window, shared, 2'000'000);
  EXPECT_EQ(sent.error, std::nullopt);

  const fs::path back = dir.path() / "back" / "big.bin";
  shared.pending_fetches.lock()->emplace(2'000'001, PendingFetch{back, false});
  session.send(th::Fetch{2'000'001, "incoming/big.bin"});
  const auto fetched = finished(window, shared, 2'000'001);
  EXPECT_EQ(fetched.error, std::nullopt);
  EXPECT_EQ(fetched.bytes, data.size());
  ASSERT_EQ(fs::file_size(back), data.size());
  std::ifstream in(back, std::ios::binary);
  std::vector<std::uint8_t> got(data.size());
  in.read(reinterpret_cast<char*>(got.data()), static_cast<std::streamsize>(got.size()));
  EXPECT_EQ(net::sha256(got), net::sha256(data));
  session.stop->notify();
  EXPECT_TRUE(window.wait_for<events::Ended>(shared));
}

}  // namespace
}  // namespace zk::client
