// Where recordings and screenshots go: a file that takes bytes at a position and can move back
// to patch what it wrote. Tests put full disks, slow disks and crashes behind it.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "zk/base/error.hpp"
#include "zk/base/unique_fd.hpp"

namespace zk::client::record {

class FileWriter {
 public:
  virtual ~FileWriter() = default;
  // Writes every byte at the current position and moves past them.
  virtual Status write(std::span<const std::uint8_t> bytes) = 0;
  // Moves to `offset` from the file's start.
  virtual Status seek(std::uint64_t offset) = 0;
  virtual Result<std::uint64_t> position() = 0;
};

// Writes to an open file; destroying it closes the file.
std::unique_ptr<FileWriter> fd_file_writer(base::UniqueFd fd);

// Collects writes in memory and hands them to the file when full or asked to. Dropping it hands
// over what is left, errors ignored.
class BufferedOutput {
 public:
  BufferedOutput(std::unique_ptr<FileWriter> file, std::size_t capacity);
  ~BufferedOutput();
  BufferedOutput(BufferedOutput&&) noexcept = default;
  BufferedOutput& operator=(BufferedOutput&&) = delete;

  Status write(std::span<const std::uint8_t> bytes);
  // Hands everything collected to the file (not to the disk).
  Status flush();
  // Flushes, then moves the file position.
  Status seek(std::uint64_t offset);
  // The file's position, counting what is still collected.
  Result<std::uint64_t> position();
  // Flushes (errors ignored) and closes the file.
  void close();
  // Forgets what is collected and closes the file.
  void discard();

 private:
  std::unique_ptr<FileWriter> file_;
  std::vector<std::uint8_t> buffer_;
  std::size_t capacity_;
};

}  // namespace zk::client::record
