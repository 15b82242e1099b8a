// A file the controller fetches from this computer. Only regular files are sent: a FIFO would
// block the open, and a device or a procfs file would stream without end or announce a size of
// nothing. The data stops at the size announced at the start, so what arrives matches it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <memory>

#include <fmt/format.h>

#include "zk/base/unique_fd.hpp"
#include "zk/base/utf8.hpp"
#include "zorvik/host/session/blocking_job.hpp"
#include "zorvik/host/session/session_io.hpp"

namespace zorvik::host::session {

namespace asio = boost::asio;
namespace tc = zk::proto::to_controller;

namespace {

struct OpenedFile {
  zk::base::UniqueFd fd;
  std::uint64_t size = 0;
};

zk::Result<OpenedFile> open_for_sending(const std::string& path) {
  // Without O_NONBLOCK, opening a FIFO would wait for a writer for ever.
  zk::base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd) return zk::fail(zk::os_error(errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return zk::fail(zk::os_error(errno));
  if (!S_ISREG(st.st_mode)) return zk::fail(zk::Error::from_text("not a regular file"));
  return OpenedFile{std::move(fd), static_cast<std::uint64_t>(st.st_size)};
}

std::string file_name_of(const std::string& path) {
  const std::string name = std::filesystem::path(path).filename().string();
  if (name.empty()) return "file";
  return zk::base::utf8_lossy(name);
}

// Reads up to `want` bytes at `offset`; fewer only at the end of the file.
zk::Result<std::vector<std::uint8_t>> read_piece(int fd, std::uint64_t offset, std::size_t want) {
  std::vector<std::uint8_t> piece(want);
  std::size_t got = 0;
  while (got < want) {
    const ssize_t n = ::pread(fd, piece.data() + got, want - got, static_cast<off_t>(offset + got));
    if (n < 0) {
      if (errno == EINTR) continue;
      return zk::fail(zk::os_error(errno));
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  piece.resize(got);
  return piece;
}

// The whole transfer; its failure is what tag 8 tells the controller.
asio::awaitable<zk::Status> stream_file(std::uint32_t id, const std::string& path,
                                        const FrameSender& bulk, asio::any_io_executor blocking,
                                        bool& closed) {
  // Jobs and messages are named before each wait: g++ 12 destroys a temporary in a
  // coroutine's co_await twice.
  auto open = [path] { return open_for_sending(path); };
  auto opened = co_await blocking_job(blocking, std::move(open));
  if (!opened) co_return zk::fail(std::move(opened.error()));
  if (!*opened) co_return zk::fail(std::move(opened->error()));
  auto file = std::make_shared<OpenedFile>(std::move(**opened));
  const std::uint64_t size = file->size;
  HostToController start = tc::FetchStart{id, file_name_of(path), size};
  if (!co_await forward_bounded(bulk, std::move(start))) {
    closed = true;
    co_return zk::Status{};
  }
  std::uint64_t sent = 0;
  while (sent < size) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(kFilePiece, size - sent));
    auto read = [file, sent, want] { return read_piece(file->fd.get(), sent, want); };
    auto piece = co_await blocking_job(blocking, std::move(read));
    if (!piece) co_return zk::fail(std::move(piece.error()));
    if (!*piece) co_return zk::fail(std::move(piece->error()));
    if ((*piece)->empty()) {
      co_return zk::fail(zk::Error::format(
          "the file became shorter while it was sent ({} of {} bytes)", sent, size));
    }
    sent += (*piece)->size();
    HostToController chunk = tc::FetchChunk{id, std::move(**piece)};
    if (!co_await forward_bounded(bulk, std::move(chunk))) {
      closed = true;
      co_return zk::Status{};
    }
  }
  co_return zk::Status{};
}

}  // namespace

namespace {

asio::awaitable<void> send_file(std::uint32_t id, std::string path, FrameSender bulk,
                                asio::any_io_executor blocking) {
  bool closed = false;
  zk::Status outcome = co_await stream_file(id, path, bulk, std::move(blocking), closed);
  if (closed) co_return;
  std::optional<std::string> error;
  if (!outcome) error = outcome.error().short_text();
  // The end of the transfer, so that the controller closes its copy; a closed queue ends the
  // task without it.
  HostToController done = tc::TransferDone{id, std::move(error)};
  (void)co_await forward_bounded(bulk, std::move(done));
}

}  // namespace

asio::awaitable<void> send_file_task(std::uint32_t id, std::string path, FrameSender bulk,
                                     asio::any_io_executor blocking) {
  return send_file(id, std::move(path), std::move(bulk), std::move(blocking));
}

}  // namespace zorvik::host::session
