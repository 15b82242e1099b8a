#include "record_worker.hpp"

#include <unistd.h>

#include <system_error>

#include "zk/base/thread_name.hpp"
#include "zk/client/record/mkv_writer.hpp"

namespace zk::client::record::detail {

struct RecordWorker::State {
  explicit State(std::size_t limit) : queue_limit(limit) {}

  std::mutex mutex;
  std::condition_variable wake;
  std::condition_variable idle;
  std::deque<Job> queue;
  std::size_t queued_bytes = 0;
  std::size_t queue_limit;
  bool busy = false;
  bool quit = false;
  std::optional<WorkerFailure> failure;
  bool failure_taken = false;

  std::atomic<bool> abandoning{false};
  std::atomic<std::uint64_t> total_bytes{0};

  // Touched by the thread only.
  std::optional<MkvWriter> writer;
  std::filesystem::path path;
  bool failed = false;

  void report(Error error, std::filesystem::path where, bool listed) {
    failed = true;
    std::lock_guard lock(mutex);
    if (!failure && !failure_taken)
      failure = WorkerFailure{std::move(error), std::move(where), listed};
  }

  void run(StartFile& job) {
    if (writer) writer->abandon();
    writer.reset();
    if (failed) {
      // Never started, never listed: nothing of the recording is in it.
      job.file.reset();
      ::unlink(job.path.c_str());
      return;
    }
    path = job.path;
    auto started = MkvWriter::start(std::move(job.file), job.sps, job.pps, job.title, job.width,
                                    job.height, job.date);
    if (!started) {
      report(std::move(started.error()), path, false);
      return;
    }
    writer.emplace(std::move(*started));
  }

  void run(Block& job) {
    if (failed || !writer || abandoning.load(std::memory_order_relaxed)) return;
    if (auto written = writer->write_block(job.track, job.timecode, job.keyframe, job.payload);
        !written) {
      writer->abandon();
      writer.reset();
      report(std::move(written.error()), path, true);
    }
  }

  void run(Finish& job) {
    if (!writer) return;
    auto length = writer->finish(job.elapsed);
    writer.reset();
    if (!length) {
      report(std::move(length.error()).context(fmt::format("cannot finish {}", path.string())),
             path, true);
      return;
    }
    total_bytes.fetch_add(*length, std::memory_order_relaxed);
  }

  void run(Abandon&) {
    if (writer) writer->abandon();
    writer.reset();
  }

  void loop() {
    for (;;) {
      Job job;
      {
        std::unique_lock lock(mutex);
        wake.wait(lock, [&] { return !queue.empty() || quit; });
        if (queue.empty()) break;
        job = std::move(queue.front());
        queue.pop_front();
        if (auto* block = std::get_if<Block>(&job)) queued_bytes -= block->payload.size();
        busy = true;
      }
      std::visit([&](auto& j) { run(j); }, job);
      {
        std::lock_guard lock(mutex);
        busy = false;
        if (queue.empty()) idle.notify_all();
      }
    }
    // A writer still open here was neither finished nor abandoned: keep what it has.
    writer.reset();
  }
};

Result<std::unique_ptr<RecordWorker>> RecordWorker::start(std::size_t queue_limit) {
  auto state = std::make_shared<State>(queue_limit);
  std::unique_ptr<RecordWorker> worker(new RecordWorker(state));
  try {
    worker->thread_ = base::spawn_named("zorvik-record", [state] { state->loop(); });
  } catch (const std::system_error& e) {
    return fail(os_error(e.code().value()).context("cannot start the recording thread"));
  }
  return worker;
}

RecordWorker::~RecordWorker() {
  bool busy = false;
  {
    std::lock_guard lock(state_->mutex);
    state_->quit = true;
    busy = state_->busy || !state_->queue.empty();
  }
  state_->wake.notify_all();
  if (state_->abandoning.load() && busy) {
    // A disk that stopped answering must not hold up the session; the thread keeps its state.
    thread_.detach();
  } else {
    thread_.join();
  }
}

bool RecordWorker::push_block(Block block) {
  {
    std::lock_guard lock(state_->mutex);
    const std::size_t size = block.payload.size();
    if (!state_->queue.empty() && state_->queued_bytes + size > state_->queue_limit) return false;
    state_->queued_bytes += size;
    state_->queue.emplace_back(std::move(block));
  }
  state_->wake.notify_one();
  return true;
}

void RecordWorker::push(Job job) {
  {
    std::lock_guard lock(state_->mutex);
    if (auto* block = std::get_if<Block>(&job)) state_->queued_bytes += block->payload.size();
    state_->queue.push_back(std::move(job));
  }
  state_->wake.notify_one();
}

void RecordWorker::abandon() {
  state_->abandoning.store(true);
  push(Abandon{});
}

void RecordWorker::drain() {
  std::unique_lock lock(state_->mutex);
  state_->idle.wait(lock, [&] { return state_->queue.empty() && !state_->busy; });
}

std::optional<WorkerFailure> RecordWorker::take_failure() {
  std::lock_guard lock(state_->mutex);
  if (!state_->failure) return std::nullopt;
  state_->failure_taken = true;
  return std::exchange(state_->failure, std::nullopt);
}

std::uint64_t RecordWorker::total_bytes() const {
  return state_->total_bytes.load(std::memory_order_relaxed);
}

}  // namespace zk::client::record::detail
