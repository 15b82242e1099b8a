// The "zorvik-record" thread of one recording: it owns the open Matroska writer and does every
// write, so the session loop and the window never wait for the disk. Fed by a queue bounded in
// bytes; failures come back through a cell the recorder reads at its next call.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "zk/base/error.hpp"
#include "zk/base/thread_name.hpp"
#include "zk/client/record/file_writer.hpp"

namespace zk::client::record::detail {

struct WorkerFailure {
  Error error;
  std::filesystem::path path;
  // False when the file never got its header: it is not one of the recording's files.
  bool listed = true;
};

class RecordWorker {
 public:
  struct StartFile {
    std::unique_ptr<FileWriter> file;
    std::filesystem::path path;
    std::vector<std::uint8_t> sps;
    std::vector<std::vector<std::uint8_t>> pps;
    std::string title;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::chrono::system_clock::time_point date;
  };
  struct Block {
    std::uint8_t track = 0;
    std::uint64_t timecode = 0;
    bool keyframe = false;
    std::vector<std::uint8_t> payload;
  };
  struct Finish {
    std::uint64_t elapsed = 0;
  };
  struct Abandon {};
  using Job = std::variant<StartFile, Block, Finish, Abandon>;

  // Starts the thread; an error when the system refuses one.
  static Result<std::unique_ptr<RecordWorker>> start(std::size_t queue_limit);
  // Lets the queue run out and joins the thread, unless the recording was abandoned and the
  // thread is still busy: then it finishes on its own.
  ~RecordWorker();

  // False, and nothing queued, when the block would take the queue past its limit.
  bool push_block(Block block);
  void push(Job job);
  // From now on queued blocks are skipped; the open file is closed where the queue reaches it.
  void abandon();
  // Waits until every queued job is done.
  void drain();
  // The first failure, handed out once.
  std::optional<WorkerFailure> take_failure();
  // Summed lengths of the files finished.
  std::uint64_t total_bytes() const;

  struct State;

 private:
  explicit RecordWorker(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
  base::NamedThread thread_;
};

}  // namespace zk::client::record::detail
