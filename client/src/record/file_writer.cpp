#include "zk/client/record/file_writer.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zk::client::record {
namespace {

class FdFileWriter final : public FileWriter {
 public:
  explicit FdFileWriter(base::UniqueFd fd) : fd_(std::move(fd)) {}

  Status write(std::span<const std::uint8_t> bytes) override {
    while (!bytes.empty()) {
      const ssize_t n = ::write(fd_.get(), bytes.data(), bytes.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return fail(os_error(errno));
      }
      bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return {};
  }

  Status seek(std::uint64_t offset) override {
    if (::lseek(fd_.get(), static_cast<off_t>(offset), SEEK_SET) < 0) return fail(os_error(errno));
    return {};
  }

  Result<std::uint64_t> position() override {
    const off_t at = ::lseek(fd_.get(), 0, SEEK_CUR);
    if (at < 0) return fail(os_error(errno));
    return static_cast<std::uint64_t>(at);
  }

 private:
  base::UniqueFd fd_;
};

}  // namespace

std::unique_ptr<FileWriter> fd_file_writer(base::UniqueFd fd) {
  return std::make_unique<FdFileWriter>(std::move(fd));
}

BufferedOutput::BufferedOutput(std::unique_ptr<FileWriter> file, std::size_t capacity)
    : file_(std::move(file)), capacity_(capacity) {
  buffer_.reserve(capacity_);
}

BufferedOutput::~BufferedOutput() {
  close();
}

Status BufferedOutput::write(std::span<const std::uint8_t> bytes) {
  if (buffer_.size() + bytes.size() <= capacity_) {
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
    return {};
  }
  if (auto flushed = flush(); !flushed) return flushed;
  // What would not fit an empty buffer goes straight to the file: no second copy.
  if (bytes.size() >= capacity_) return file_->write(bytes);
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
  return {};
}

Status BufferedOutput::flush() {
  if (buffer_.empty()) return {};
  auto written = file_->write(buffer_);
  // Bytes the file refused are not offered twice.
  buffer_.clear();
  return written;
}

Status BufferedOutput::seek(std::uint64_t offset) {
  if (auto flushed = flush(); !flushed) return flushed;
  return file_->seek(offset);
}

Result<std::uint64_t> BufferedOutput::position() {
  auto at = file_->position();
  if (!at) return at;
  return *at + buffer_.size();
}

void BufferedOutput::close() {
  if (!file_) return;
  (void)flush();
  file_.reset();
}

void BufferedOutput::discard() {
  buffer_.clear();
  file_.reset();
}

}  // namespace zk::client::record
