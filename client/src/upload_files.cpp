#include "zk/client/upload_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <latch>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "zk/base/unique_fd.hpp"
#include "zk/base/utf8.hpp"
#include "zk/client/session_shared.hpp"

namespace zk::client {

namespace asio = boost::asio;
namespace to_host = proto::to_host;

namespace {

struct OpenFile {
  base::UniqueFd fd;
  std::uint64_t size = 0;
};

// Regular files only: a FIFO or device would never end, or end at a size nobody announced.
// Opened without waiting, so that a FIFO is refused instead of waited on.
Result<OpenFile> open_for_upload(const std::filesystem::path& path) {
  base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd) return fail(os_error(errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return fail(os_error(errno));
  if (!S_ISREG(st.st_mode)) return fail(Error::from_text(std::string(kNotRegularFileText)));
  return OpenFile{std::move(fd), static_cast<std::uint64_t>(st.st_size)};
}

// Up to `want` bytes; fewer only at the end of the file.
Result<std::vector<std::uint8_t>> read_piece(int fd, std::size_t want) {
  std::vector<std::uint8_t> piece(want);
  std::size_t got = 0;
  while (got < want) {
    const ssize_t n = ::read(fd, piece.data() + got, want - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(os_error(errno));
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  piece.resize(got);
  return piece;
}

template <class T, class Work>
asio::awaitable<Result<T>> do_work(Work work) {
  co_return work();
}

template <class T, class Work>
asio::awaitable<Result<T>> run_on_pool(asio::any_io_executor pool, Work work) {
  try {
    co_return co_await asio::co_spawn(pool, do_work<T>(std::move(work)), asio::use_awaitable);
  } catch (const std::exception&) {
    co_return fail(Error::from_text(std::string(kBackgroundTaskFailedText)));
  }
}

// Runs `work` on the pool and resumes the caller on its own executor. A plain function, so that
// the work moves into the coroutines from a named parameter, never as a temporary.
template <class T, class Work>
asio::awaitable<Result<T>> on_pool(asio::any_io_executor pool, Work work) {
  return run_on_pool<T>(std::move(pool), std::move(work));
}

std::string display_name(const std::filesystem::path& local) {
  const std::string name = local.filename().string();
  if (name.empty()) return "file";
  return base::utf8_lossy(name);
}

// Counts a file as running for as long as it is sent; its stop goes with it.
class Running {
 public:
  Running(SessionShared& shared, std::uint32_t id) : shared_(shared), id_(id) {
    shared_.uploads.lock()->running.insert(id_);
  }
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;
  ~Running() {
    auto uploads = shared_.uploads.lock();
    uploads->running.erase(id_);
    uploads->stopped.erase(id_);
  }

 private:
  SessionShared& shared_;
  std::uint32_t id_;
};

class Uploads {
 public:
  explicit Uploads(UploadInputs inputs)
      : in_(std::move(inputs)), pool_(in_.blocking ? in_.blocking : file_work_executor()) {}

  asio::awaitable<void> run() {
    // Read once: the protocol in use does not change within a session.
    const bool upload_to = in_.shared->peer_protocol.load() >= kUploadToProtocol;
    for (const UploadFile& file : in_.files)
      co_await send(file, upload_to);
  }

 private:
  void post(const std::string& name, std::optional<std::string> error, std::uint64_t bytes,
            std::uint64_t total, std::uint32_t id, bool finished) {
    in_.shared->push_event(
        events::TransferProgress{name, std::move(error), bytes, total, id, finished});
  }
  void failed(const std::string& name, std::uint32_t id, std::string error) {
    post(name, std::move(error), 0, 0, id, true);
  }

  // A plain function: the message moves into the queue's coroutine from a named parameter.
  asio::awaitable<bool> push(proto::ControllerToHost message) {
    return in_.bulk.async_push(std::move(message));
  }

  bool cancelled(std::uint32_t id) const {
    return in_.shared->cancelled_transfers.lock()->contains(id);
  }

  // No temporaries inside co_await or co_return expressions: g++ 12 destroys some of them twice.
  asio::awaitable<void> send(const UploadFile& file, bool upload_to) {
    // Given up before its turn: the window has ended its record.
    if (cancelled(file.id)) co_return;
    const Running running(*in_.shared, file.id);
    const std::string name = display_name(file.local);
    const std::string closed(kChannelClosedText);
    auto open = [path = file.local] { return open_for_upload(path); };
    auto opened = co_await on_pool<OpenFile>(pool_, std::move(open));
    if (!opened) {
      failed(name, file.id, opened.error().chained_text());
      co_return;
    }
    const int fd = opened->fd.get();
    const std::uint64_t size = opened->size;

    proto::ControllerToHost start;
    if (upload_to) {
      start = to_host::UploadTo{file.id, file.remote_name, size, file.replace};
    } else {
      start = to_host::UploadStart{file.id, name, size};
    }
    if (!co_await push(std::move(start))) {
      failed(name, file.id, closed);
      co_return;
    }

    std::uint64_t sent = 0;
    auto last_report = in_.clock->now();
    for (;;) {
      // Stopped by the window or by the host's refusal: no end and no event.
      if (in_.shared->uploads.lock()->stopped.contains(file.id)) co_return;
      // Given up by the window: the end comes short, so the host removes what it has.
      if (cancelled(file.id)) {
        proto::ControllerToHost end = to_host::UploadEnd{file.id};
        co_await push(std::move(end));
        co_return;
      }
      // Never more than announced, even when the file grows meanwhile.
      const auto want =
          static_cast<std::size_t>(std::min<std::uint64_t>(kUploadPiece, size - sent));
      std::vector<std::uint8_t> piece;
      if (want > 0) {
        auto read_next = [fd, want] { return read_piece(fd, want); };
        auto read = co_await on_pool<std::vector<std::uint8_t>>(pool_, std::move(read_next));
        if (!read) {
          failed(name, file.id, read.error().chained_text());
          co_return;
        }
        piece = std::move(*read);
      }
      if (piece.empty()) {
        post(name, std::nullopt, sent, size, file.id, false);
        proto::ControllerToHost end = to_host::UploadEnd{file.id};
        if (!co_await push(std::move(end))) failed(name, file.id, closed);
        co_return;
      }
      sent += piece.size();
      proto::ControllerToHost chunk = to_host::UploadChunk{file.id, std::move(piece)};
      if (!co_await push(std::move(chunk))) {
        failed(name, file.id, closed);
        co_return;
      }
      const auto now = in_.clock->now();
      if (now - last_report > kUploadReportPeriod) {
        post(name, std::nullopt, sent, size, file.id, false);
        last_report = now;
      }
    }
  }

  UploadInputs in_;
  asio::any_io_executor pool_;
};

asio::awaitable<void> run_uploads(std::unique_ptr<Uploads> uploads) {
  co_await uploads->run();
}

}  // namespace

namespace {
constexpr int kFileWorkThreads = 2;
}  // namespace

asio::any_io_executor file_work_executor() {
  static asio::thread_pool pool(kFileWorkThreads);
  return pool.get_executor();
}

void drain_file_work() {
  // One marker for each thread, each holding its thread until all have come: then every thread
  // has finished what it took before.
  std::latch all_in(kFileWorkThreads);
  std::latch done(kFileWorkThreads);
  for (int i = 0; i < kFileWorkThreads; ++i) {
    asio::post(file_work_executor(), [&] {
      all_in.arrive_and_wait();
      done.count_down();
    });
  }
  done.wait();
}

asio::awaitable<void> upload_files_task(UploadInputs inputs) {
  // The inputs move into the coroutine here, never as a braced temporary.
  return run_uploads(std::make_unique<Uploads>(std::move(inputs)));
}

}  // namespace zk::client
