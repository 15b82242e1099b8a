// Files the host sends in answer to this controller's fetches. Each arrives in a new file
// beside its destination and takes the destination's place only once it is complete, so that
// an unfinished file never stands under the name the user chose.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>

#include "zk/base/error.hpp"
#include "zk/client/record/file_writer.hpp"
#include "zk/proto/host_to_controller.hpp"

namespace zk::client {

struct SessionShared;

inline constexpr std::string_view kUnaskedFileNotice =
    "The remote computer sent a file you did not ask for; it was refused.";
inline constexpr std::string_view kMoreThanAnnouncedText = "more data than announced";
// The most of a received file's name that is kept: as much as a file name holds.
inline constexpr std::size_t kReceivedNameBytes = 255;

// The first of "{name}", "{stem} (1){ext}", "{stem} (2){ext}", ... in `folder` that nothing
// stands at. Only the name's last component counts ("file" when it has none or holds a NUL);
// the extension starts at its last dot, unless that dot is its first character.
std::filesystem::path free_path_in_folder(const std::filesystem::path& folder,
                                          std::string_view name);

// Moves the file at `from` to `to` unless something stands at `to` (false then), on file
// systems that cannot rename that way through a hard link.
Result<bool> move_without_replacing(const std::filesystem::path& from,
                                    const std::filesystem::path& to);

// The session loop's table of files being received. Removing it removes the files it has not
// finished.
class ReceivedFiles {
 public:
  ReceivedFiles() = default;
  ReceivedFiles(const ReceivedFiles&) = delete;
  ReceivedFiles& operator=(const ReceivedFiles&) = delete;
  ~ReceivedFiles();

  // A start without a fetch for its id is refused: its data is dropped and its end ignored.
  // The events name the file by the last component of the host's name, cut to
  // kReceivedNameBytes; those for its pieces name nothing.
  void on_start(SessionShared& shared, const proto::to_controller::FetchStart& start);
  void on_data(SessionShared& shared, const proto::to_controller::FetchChunk& chunk);
  // For an id not being received: the host's answer to an upload, which stops it when it
  // carries an error.
  void on_end(SessionShared& shared, const proto::to_controller::TransferDone& done);

 private:
  struct Entry {
    std::string name;
    // Owns the file; `fd` is its descriptor, for syncing it at the end.
    std::unique_ptr<record::FileWriter> file;
    int fd = -1;
    std::filesystem::path partial;
    std::filesystem::path destination;
    bool replace = false;
    std::uint64_t bytes = 0;
    std::uint64_t size = 0;
  };
  // Posts the finished event with `error` and removes the partial file.
  void fail(SessionShared& shared, std::uint32_t id, Entry& entry, std::string error);

  std::unordered_map<std::uint32_t, Entry> files_;
  std::set<std::uint32_t> refused_;
};

}  // namespace zk::client
