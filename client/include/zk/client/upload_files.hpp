// Sending local files to the host: one task for a whole selection, streaming each file in
// pieces of 64 KiB through the session's bounded bulk queue, so that a large file never sits in
// memory and the window never waits.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "zk/base/queue.hpp"
#include "zk/client/clock.hpp"
#include "zk/proto/controller_to_host.hpp"
#include "zk/proto/version.hpp"

namespace zk::client {

struct SessionShared;

inline constexpr std::size_t kUploadPiece = 65'536;
// Progress of one file is posted no more often than this, and once at its end.
inline constexpr std::chrono::milliseconds kUploadReportPeriod{250};
// Hosts from this protocol on take the whole remote path and the replace choice.
using proto::kUploadToProtocol;

inline constexpr std::string_view kChannelClosedText = "channel closed";
inline constexpr std::string_view kBackgroundTaskFailedText = "background task failed";
inline constexpr std::string_view kNotRegularFileText = "not a regular file";

struct UploadFile {
  std::filesystem::path local;
  // The file's path on the host, relative to the folder it goes to there.
  std::string remote_name;
  // A file of that name on the host is replaced.
  bool replace = false;
  std::uint32_t id = 0;
};

struct UploadInputs {
  std::vector<UploadFile> files;
  base::Sender<proto::ControllerToHost> bulk;
  std::shared_ptr<SessionShared> shared;
  // Where the file operations run, off the network threads; unset: file_work_executor().
  boost::asio::any_io_executor blocking;
  std::shared_ptr<const Clock> clock = system_clock();
};

// A small pool for blocking file work, shared by the process.
boost::asio::any_io_executor file_work_executor();
// Returns once everything queued on that pool so far has run. The pool outlives every session
// runtime, and its work hands results back to one: a runtime waits for this before it goes.
void drain_file_work();

// Sends the files one after the other, each ending with its own event; the host's answer
// finishes each transfer. Files whose id is among the stopped `uploads` stop where they are.
boost::asio::awaitable<void> upload_files_task(UploadInputs inputs);

}  // namespace zk::client
