// Files over a real loopback connection: a 50 MB file sent to this computer and fetched back
// whole, through the password handshake and the secure channel.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "loopback_controller.hpp"
#include "session_harness.hpp"
#include "zk/net/digest.hpp"

namespace zorvik::host::session::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace tc = zk::proto::to_controller;
namespace th = zk::proto::to_host;

std::vector<std::uint8_t> noise(std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  for (auto& b : bytes) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    b = static_cast<std::uint8_t>(state >> 56);
  }
  return bytes;
}

zk::net::Sha256Digest file_digest(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  return zk::net::sha256(bytes);
}

TEST(SessionLoopbackFiles, A50MBFileSentAndFetchedBackIsTheSame) {
  // The in-memory screen and input of the harness, on the steady clock.
  SessionHarness parts;
  SessionSeams seams = parts.seams;
  seams.thread_clock = steady_thread_clock();
  LoopbackSession session(std::move(seams));
  ASSERT_TRUE(session.controller);
  Controller& c = *session.controller;
  // One-time password: files while in control, which comes by itself.
  ASSERT_TRUE(c.wait([&] {
    for (const auto& m : c.messages_) {
      const auto* access = std::get_if<tc::FileAccess>(&m);
      if (access != nullptr && access->allowed) return true;
    }
    return c.ended_.has_value();
  }));

  constexpr std::size_t kSize = 50'000'000;
  const std::vector<std::uint8_t> data = noise(kSize);
  const auto digest = zk::net::sha256(data);
  session.send(th::UploadStart{1, "big.bin", kSize});
  for (std::size_t at = 0; at < kSize; at += 65536) {
    const std::size_t n = std::min<std::size_t>(65536, kSize - at);
    session.send(
        th::UploadChunk{1, std::vector<std::uint8_t>(data.begin() + at, data.begin() + at + n)});
  }
  session.send(th::UploadEnd{1});
  const fs::path saved = parts.downloads.path() / "Zorvik" / "big.bin";
  // The end of the transfer, then where it was saved.
  ASSERT_TRUE(c.wait(
      [&] {
        for (const auto& m : c.messages_)
          if (const auto* n = std::get_if<tc::Notice>(&m); n && n->text.starts_with("Saved "))
            return true;
        return c.ended_.has_value();
      },
      120s));
  {
    std::lock_guard lock(c.mutex_);
    std::size_t done_at = 0, told_at = 0;
    for (std::size_t i = 0; i < c.messages_.size(); ++i) {
      const auto& m = c.messages_[i];
      if (const auto* done = std::get_if<tc::TransferDone>(&m); done && done->id == 1) {
        EXPECT_EQ(done->error, std::nullopt);
        done_at = i;
      }
      if (const auto* n = std::get_if<tc::Notice>(&m)) {
        EXPECT_EQ(n->text, "Saved " + saved.string());
        told_at = i;
      }
    }
    EXPECT_LT(done_at, told_at);
  }
  EXPECT_EQ(fs::file_size(saved), kSize);
  EXPECT_EQ(file_digest(saved), digest);

  session.send(th::Fetch{2, saved.string()});
  ASSERT_TRUE(c.wait(
      [&] {
        for (const auto& m : c.messages_)
          if (const auto* done = std::get_if<tc::TransferDone>(&m); done && done->id == 2)
            return true;
        return c.ended_.has_value();
      },
      120s));
  std::vector<std::uint8_t> fetched;
  {
    std::lock_guard lock(c.mutex_);
    for (const auto& m : c.messages_) {
      if (const auto* start = std::get_if<tc::FetchStart>(&m)) {
        EXPECT_EQ(*start, (tc::FetchStart{2, "big.bin", kSize}));
        fetched.reserve(kSize);
      }
      if (const auto* chunk = std::get_if<tc::FetchChunk>(&m); chunk && chunk->id == 2)
        fetched.insert(fetched.end(), chunk->data.begin(), chunk->data.end());
      if (const auto* done = std::get_if<tc::TransferDone>(&m); done && done->id == 2) {
        EXPECT_EQ(done->error, std::nullopt);
      }
    }
  }
  EXPECT_EQ(fetched.size(), kSize);
  EXPECT_EQ(zk::net::sha256(fetched), digest);
}

}  // namespace
}  // namespace zorvik::host::session::testing
