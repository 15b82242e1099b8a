// Files over a real loopback connection, through the password handshake and the secure
// channel: a 50 MB file sent to this computer and fetched back whole, chosen paths, hostile
// names, requests once file access is gone, and two sessions sending one name at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

#include "loopback_controller.hpp"
#include "session_harness.hpp"
#include "test_files.hpp"
#include "zk/net/digest.hpp"

namespace zorvik::host::session::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace tc = zk::proto::to_controller;
namespace th = zk::proto::to_host;

// The end of transfer `id`, once it came; none when the connection ended first or in a minute.
std::optional<tc::TransferDone> wait_done(Controller& c, std::uint32_t id) {
  std::optional<tc::TransferDone> found;
  c.wait(
      [&] {
        for (const auto& m : c.messages_) {
          if (const auto* done = std::get_if<tc::TransferDone>(&m); done && done->id == id) {
            found = *done;
            return true;
          }
        }
        return c.ended_.has_value();
      },
      60s);
  return found;
}

// Waits until the newest file access the host announced is `allowed`.
bool wait_file_access(Controller& c, bool allowed) {
  return c.wait([&] {
    for (auto m = c.messages_.rbegin(); m != c.messages_.rend(); ++m) {
      if (const auto* access = std::get_if<tc::FileAccess>(&*m)) return access->allowed == allowed;
    }
    return false;
  });
}

std::size_t notices(Controller& c, std::string_view text) {
  std::lock_guard lock(c.mutex_);
  return static_cast<std::size_t>(
      std::count_if(c.messages_.begin(), c.messages_.end(), [&](auto& m) {
        const auto* notice = std::get_if<tc::Notice>(&m);
        return notice != nullptr && notice->text == text;
      }));
}

// A session host on the harness's in-memory screen and input, on the steady clock; files go to
// the harness's Downloads folder.
SessionSeams steady_seams(const SessionHarness& parts) {
  SessionSeams seams = parts.seams;
  seams.thread_clock = steady_thread_clock();
  return seams;
}

// A Ping and its Pong: the host has handled everything sent before.
void settle(LoopbackSession& session, std::uint64_t n) {
  session.send(th::Ping{n});
  Controller& c = *session.controller;
  ASSERT_TRUE(c.wait([&] {
    return std::any_of(c.messages_.begin(), c.messages_.end(), [&](const HostToController& m) {
      const auto* pong = std::get_if<tc::Pong>(&m);
      return pong != nullptr && pong->value == n;
    });
  }));
}

void upload(LoopbackSession& session, std::uint32_t id, const std::string& name,
            std::string_view content) {
  session.send(th::UploadStart{id, name, content.size()});
  session.send(th::UploadChunk{id, bytes_of(content)});
  session.send(th::UploadEnd{id});
}

// A host on the harness's in-memory screen and input and a controller over loopback TCP.
class SessionLoopbackFiles : public ::testing::Test {
 protected:
  // Connects with the one-time password; file access comes with control, which comes by itself.
  void connect(settings::Config config = session_test_config()) {
    session_.emplace(steady_seams(parts), std::move(config));
    ASSERT_TRUE(session_->controller);
    ASSERT_TRUE(wait_file_access(*session_->controller, true));
  }
  LoopbackSession& session() { return *session_; }
  Controller& controller() { return *session_->controller; }
  fs::path zorvik() const { return parts.downloads.path() / "Zorvik"; }

  SessionHarness parts;

 private:
  std::optional<LoopbackSession> session_;
};

TEST_F(SessionLoopbackFiles, A50MBFileSentAndFetchedBackIsTheSame) {
  ASSERT_NO_FATAL_FAILURE(connect());
  LoopbackSession& session = this->session();
  Controller& c = controller();

  constexpr std::size_t kSize = 50'000'000;
  const std::vector<std::uint8_t> data = noise_bytes(kSize);
  const auto digest = zk::net::sha256(data);
  session.send(th::UploadStart{1, "big.bin", kSize});
  for (std::size_t at = 0; at < kSize; at += 65536) {
    const std::size_t n = std::min<std::size_t>(65536, kSize - at);
    session.send(
        th::UploadChunk{1, std::vector<std::uint8_t>(data.begin() + at, data.begin() + at + n)});
  }
  session.send(th::UploadEnd{1});
  const fs::path saved = zorvik() / "big.bin";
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
  EXPECT_EQ(file_sha256(saved), digest);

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

TEST_F(SessionLoopbackFiles, OfferedNamesStayInTheFolderAndChosenPathsAreReplacedOnlyWhenAsked) {
  ASSERT_NO_FATAL_FAILURE(connect());
  LoopbackSession& session = this->session();
  Controller& c = controller();
  const fs::path zorvik = this->zorvik();
  // A dangling link under an offered name, pointing out of the folder.
  fs::create_directories(zorvik);
  const fs::path outside = parts.downloads.path() / "outside.txt";
  fs::create_symlink(outside, zorvik / "link.txt");

  struct Case {
    std::string offered;
    // Where it is kept; none: refused with `refusal`.
    std::optional<std::string> kept;
    std::string refusal = {};
  };
  const std::vector<Case> cases = {
      {"../../evil.exe", "evil.exe"},
      {"/etc/passwd", "passwd"},
      {"C:\\x\\y.dll", "y.dll"},
      {"..", "file"},
      {"a\x01"
       "b",
       std::nullopt, "cannot create file: the file name holds control characters"},
      {"link.txt", "link (1).txt"},
      {"archive.tar.gz", "archive.tar.gz"},
      {"archive.tar.gz", "archive.tar (1).gz"},
      {".env", ".env"},
      {".env", ".env (1)"},
      {"notes.", "notes."},
      {"notes.", "notes (1)."},
  };
  std::vector<std::string> expected = {"link.txt"};
  std::uint32_t id = 10;
  for (const Case& k : cases) {
    ++id;
    if (!k.kept) {
      session.send(th::UploadStart{id, k.offered, 1});
      const auto done = wait_done(c, id);
      ASSERT_TRUE(done) << k.offered;
      EXPECT_EQ(done->error, k.refusal) << k.offered;
      continue;
    }
    const std::string content = "sent as " + k.offered;
    upload(session, id, k.offered, content);
    const auto done = wait_done(c, id);
    ASSERT_TRUE(done) << k.offered;
    EXPECT_EQ(done->error, std::nullopt) << k.offered;
    EXPECT_EQ(read_file(zorvik / *k.kept), content) << k.offered;
    expected.push_back(*k.kept);
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names_in(zorvik), expected);
  EXPECT_EQ(names_in(parts.downloads.path()), (std::vector<std::string>{"Zorvik"}));
  EXPECT_TRUE(fs::is_symlink(zorvik / "link.txt"));
  EXPECT_FALSE(fs::exists(outside));

  // A chosen path: made with its folders, kept when it exists, replaced when asked.
  const fs::path target = parts.downloads.path() / "deep" / "er" / "notes.txt";
  session.send(th::UploadTo{40, target.string(), 3, false});
  session.send(th::UploadChunk{40, bytes_of("one")});
  session.send(th::UploadEnd{40});
  auto done = wait_done(c, 40);
  ASSERT_TRUE(done);
  EXPECT_EQ(done->error, std::nullopt);
  EXPECT_EQ(read_file(target), "one");
  session.send(th::UploadTo{41, target.string(), 3, false});
  session.send(th::UploadChunk{41, bytes_of("two")});
  session.send(th::UploadEnd{41});
  done = wait_done(c, 41);
  ASSERT_TRUE(done);
  EXPECT_EQ(done->error, "it already exists");
  EXPECT_EQ(read_file(target), "one");
  session.send(th::UploadTo{42, target.string(), 5, true});
  session.send(th::UploadChunk{42, bytes_of("three")});
  session.send(th::UploadEnd{42});
  done = wait_done(c, 42);
  ASSERT_TRUE(done);
  EXPECT_EQ(done->error, std::nullopt);
  EXPECT_EQ(read_file(target), "three");
  EXPECT_EQ(names_in(target.parent_path()), (std::vector<std::string>{"notes.txt"}));
}

TEST_F(SessionLoopbackFiles, OnceFileAccessGoesRequestsAreRefusedWhileTheAcceptedTransferWrites) {
  // One-time password: files only while in control.
  ASSERT_NO_FATAL_FAILURE(connect());
  LoopbackSession& session = this->session();
  Controller& c = controller();
  session.send(th::UploadStart{1, "kept.txt", 6});
  session.send(th::UploadChunk{1, bytes_of("abc")});
  settle(session, 1);
  const auto sessions = session.host->status().sessions;
  ASSERT_EQ(sessions.size(), 1u);
  session.host->take_back_control(sessions.front().id);
  ASSERT_TRUE(wait_file_access(c, false));

  const fs::path chosen = parts.downloads.path() / "chosen.txt";
  session.send(th::UploadStart{2, "refused.txt", 1});
  session.send(th::ListFolder{"/"});
  session.send(th::Fetch{3, "/etc/hostname"});
  session.send(th::UploadTo{4, chosen.string(), 1, true});
  constexpr std::string_view kRefused = "Not permitted in this session.";
  ASSERT_TRUE(c.wait([&] {
    return std::count_if(c.messages_.begin(), c.messages_.end(), [&](const HostToController& m) {
             const auto* notice = std::get_if<tc::Notice>(&m);
             return notice != nullptr && notice->text == kRefused;
           }) >= 4;
  }));
  session.send(th::UploadChunk{1, bytes_of("def")});
  session.send(th::UploadEnd{1});
  const auto done = wait_done(c, 1);
  ASSERT_TRUE(done);
  EXPECT_EQ(done->error, std::nullopt);
  settle(session, 2);
  EXPECT_EQ(read_file(zorvik() / "kept.txt"), "abcdef");
  EXPECT_EQ(names_in(zorvik()), (std::vector<std::string>{"kept.txt"}));
  EXPECT_FALSE(fs::exists(chosen));
  EXPECT_EQ(notices(c, kRefused), 4u);
  std::lock_guard lock(c.mutex_);
  for (const auto& m : c.messages_) {
    EXPECT_FALSE(std::holds_alternative<tc::FolderListing>(m));
    EXPECT_FALSE(std::holds_alternative<tc::FetchStart>(m));
    if (const auto* d = std::get_if<tc::TransferDone>(&m)) {
      EXPECT_EQ(d->id, 1u);
    }
  }
}

TEST_F(SessionLoopbackFiles, TwoSessionsSendingOneNameAtOnceMakeTwoFiles) {
  // The first controller comes with the one-time password and takes control; the second with
  // the unattended one, which brings file access without control.
  settings::Config config = session_test_config();
  ASSERT_TRUE(config.set_unattended_password("unattended access"));
  ASSERT_NO_FATAL_FAILURE(connect(config));
  LoopbackSession& session = this->session();
  auto second_link =
      session.controller_runner.run(dial(session.loopback.port, "unattended access"));
  ASSERT_TRUE(second_link) << second_link.error().chained_text();
  Controller second(std::move(*second_link), session.controller_runner.executor());
  auto reading = session.controller_runner.start(read_everything(&second));
  // The second controller stops reading before it goes.
  struct EndFirst {
    LoopbackSession& session;
    zk::net::testing::AsyncRunner::Handle<int>& reading;
    ~EndFirst() {
      session.host->stop_sharing();
      (void)reading.get();
    }
  } end_first{session, reading};
  auto send_second = [&](zk::proto::ControllerToHost m) {
    auto sent = session.controller_runner.run(send_message(&second, std::move(m)));
    ASSERT_TRUE(sent) << sent.error().chained_text();
  };
  Controller& first = controller();
  ASSERT_TRUE(wait_file_access(second, true));
  const fs::path zorvik = this->zorvik();
  session.send(th::UploadStart{1, "report.pdf", 6});
  send_second(th::UploadStart{1, "report.pdf", 6});
  // Both files are open before either ends (real time, bounded).
  const auto give_up = std::chrono::steady_clock::now() + 20s;
  while (names_in(zorvik).size() < 2 && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(2ms);
  // Each under a name of its own until it is whole.
  for (const std::string& name : names_in(zorvik))
    EXPECT_EQ(name.rfind(".zorvik-", 0), 0U) << name;
  session.send(th::UploadChunk{1, bytes_of("from A")});
  send_second(th::UploadChunk{1, bytes_of("from B")});
  session.send(th::UploadEnd{1});
  send_second(th::UploadEnd{1});
  for (Controller* c : {&first, &second}) {
    const auto done = wait_done(*c, 1);
    ASSERT_TRUE(done);
    EXPECT_EQ(done->error, std::nullopt);
  }
  std::vector<std::string> contents = {read_file(zorvik / "report.pdf"),
                                       read_file(zorvik / "report (1).pdf")};
  std::sort(contents.begin(), contents.end());
  EXPECT_EQ(contents, (std::vector<std::string>{"from A", "from B"}));
  EXPECT_EQ(names_in(zorvik), (std::vector<std::string>{"report (1).pdf", "report.pdf"}));
}

}  // namespace
}  // namespace zorvik::host::session::testing
