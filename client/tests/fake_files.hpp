// Files for recording tests: in memory, full after N bytes, or stalled until the test lets go.
#pragma once

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "zk/client/record/file_writer.hpp"

namespace zk::client::record::testing {

class MemoryFile final : public FileWriter {
 public:
  explicit MemoryFile(std::shared_ptr<std::vector<std::uint8_t>> bytes)
      : bytes_(std::move(bytes)) {}
  Status write(std::span<const std::uint8_t> data) override {
    if (bytes_->size() < at_ + data.size()) bytes_->resize(at_ + data.size());
    std::copy(data.begin(), data.end(), bytes_->begin() + static_cast<std::ptrdiff_t>(at_));
    at_ += data.size();
    return {};
  }
  Status seek(std::uint64_t offset) override {
    at_ = offset;
    return {};
  }
  Result<std::uint64_t> position() override { return at_; }

 private:
  std::shared_ptr<std::vector<std::uint8_t>> bytes_;
  std::uint64_t at_ = 0;
};

// A real file on a disk that is full once `room` bytes were written (counted over every file
// that shares the counter): the write that crosses it writes what fits, then fails.
class FullDiskFile final : public FileWriter {
 public:
  FullDiskFile(std::unique_ptr<FileWriter> file, std::shared_ptr<std::int64_t> room)
      : file_(std::move(file)), room_(std::move(room)) {}
  Status write(std::span<const std::uint8_t> data) override {
    const auto fits = static_cast<std::size_t>(std::max<std::int64_t>(0, *room_));
    if (data.size() <= fits) {
      *room_ -= static_cast<std::int64_t>(data.size());
      return file_->write(data);
    }
    *room_ = 0;
    if (fits > 0) (void)file_->write(data.first(fits));
    return fail(os_error(ENOSPC));
  }
  Status seek(std::uint64_t offset) override { return file_->seek(offset); }
  Result<std::uint64_t> position() override { return file_->position(); }

 private:
  std::unique_ptr<FileWriter> file_;
  std::shared_ptr<std::int64_t> room_;
};

// Every write waits while the gate is shut; the gate also tells when its files are closed.
class Gate {
 public:
  void shut() {
    std::lock_guard lock(mutex_);
    open_ = false;
  }
  void open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    changed_.notify_all();
  }
  void pass() {
    std::unique_lock lock(mutex_);
    ++waiting_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return open_; });
    --waiting_;
  }
  // Waits until a write is held at the shut gate.
  void wait_for_writer() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return waiting_ > 0; });
  }
  void file_opened() {
    std::lock_guard lock(mutex_);
    ++files_;
  }
  void file_closed() {
    {
      std::lock_guard lock(mutex_);
      --files_;
    }
    changed_.notify_all();
  }
  void wait_until_closed() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return files_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = true;
  int waiting_ = 0;
  int files_ = 0;
};

class GatedFile final : public FileWriter {
 public:
  GatedFile(std::unique_ptr<FileWriter> file, std::shared_ptr<Gate> gate)
      : file_(std::move(file)), gate_(std::move(gate)) {
    gate_->file_opened();
  }
  ~GatedFile() override {
    file_.reset();
    gate_->file_closed();
  }
  Status write(std::span<const std::uint8_t> data) override {
    gate_->pass();
    return file_->write(data);
  }
  Status seek(std::uint64_t offset) override { return file_->seek(offset); }
  Result<std::uint64_t> position() override { return file_->position(); }

 private:
  std::unique_ptr<FileWriter> file_;
  std::shared_ptr<Gate> gate_;
};

}  // namespace zk::client::record::testing
