// The file transfer window's state and work, apart from drawing: this computer's folder and the
// remote one, the listings asked of the host, the fetches waiting and running (four at most),
// the uploads, the record of every transfer, the question about names that exist, and the log.
// Everything here runs on the UI thread; only the walk of folders to send and the files' bytes
// are handled elsewhere.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <boost/asio/any_io_executor.hpp>

#include "zk/client/client_session.hpp"
#include "zk/proto/host_records.hpp"
#include "zorvik/gui/shell/gui_context.hpp"

namespace zorvik::gui::files {

namespace fs = std::filesystem;
using zk::proto::FileEntry;
using Instant = std::chrono::steady_clock::time_point;

inline constexpr std::uint32_t kFirstTransferId = 2'000'000;
inline constexpr std::size_t kFetchesAtOnce = 4;
inline constexpr std::size_t kLogLines = 2000;
inline constexpr std::size_t kLogLinesDropped = 500;
// A fetch the host has said nothing about for this long has failed.
inline constexpr std::chrono::seconds kFetchSilence{60};
inline constexpr std::string_view kFetchSilenceText = "no answer for 60 s";
inline constexpr std::string_view kCancelledText = "cancelled";
// A folder fetched whole: the host's listings are followed this many folders down, and this many
// files and folders are taken in all.
inline constexpr std::size_t kMostFetchDepth = 64;
inline constexpr std::size_t kMostFetchItems = 100'000;
// A host's file name as a row or a log line shows it, in characters.
inline constexpr std::size_t kShownNameChars = 255;

enum class ReplaceChoice : std::uint8_t { Replace = 0, Skip = 1, Unset = 2 };
enum class ConflictAnswer : std::uint8_t { Replace = 0, Skip = 1, Cancel = 2 };

struct FilePane {
  // The row last clicked without Shift.
  std::optional<std::size_t> anchor;
  std::string path;
  std::string path_text;
  std::vector<FileEntry> entries;
  std::optional<std::string> error;
  std::set<std::string> selected;

  // A click on a row: Shift with an anchor adds the range to the anchor (to what was selected
  // only with Ctrl too); Ctrl alone toggles the row; a plain click selects just the row. All but
  // the range make the row the anchor.
  void click(std::size_t row, bool ctrl, bool shift);
};

struct TransferRecord {
  std::string name;
  std::optional<std::string> error;
  Instant started;
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  bool upload = false;
  bool finished = false;
  // A fetch whose request went to the host, and when the host last said anything about it.
  bool requested = false;
  Instant heard;
};

struct PendingFetch {
  std::string remote_path;
  fs::path local_path;
  std::uint32_t id = 0;
};

// A folder listing asked of the host: for the remote pane, or to fill a local folder that is
// being fetched. Answers are matched by the folder they list.
struct AwaitedListing {
  std::string remote_path;
  std::optional<fs::path> local_folder;
  // How many folders below the one the person chose.
  std::size_t depth = 0;
};

struct ConflictPrompt {
  std::vector<std::string> names;
  std::vector<std::string> existing;
  bool send = false;
};

struct LogLine {
  // Seconds since the window was made.
  float t = 0;
  // 0 information, 1 success, 2 error.
  std::uint8_t level = 0;
  std::string text;
};

// What a pane asks of the window after it was drawn.
struct PaneRequest {
  enum class Kind : std::uint8_t { None, Parent, Home, Refresh, Open };
  Kind kind = Kind::None;
  std::string path;
};

// One pane in a child area of its own; `side` is "local" or "remote".
PaneRequest show_file_pane(shell::GuiContext& ctx, FilePane& pane, const std::string& title,
                           const char* side, shell::Colour muted);

// The window's own dark look, whatever the theme: forest panels over #12211c.
shell::Visuals files_visuals();

// What the window reaches of its session: the session itself and the runtime its tasks run on.
struct FileLink {
  const zk::client::ClientSession* session = nullptr;
  boost::asio::any_io_executor runtime;
};

class FileTransferWindow {
 public:
  using Clock = std::function<Instant()>;

  // Shows `home` (or "/" when it is empty) on this computer's side. The folder walks of sends
  // run on `walk_executor` (by default the pool for file work).
  FileTransferWindow(std::string peer_name, fs::path home, Clock clock = {},
                     boost::asio::any_io_executor walk_executor = {});
  ~FileTransferWindow();
  FileTransferWindow(const FileTransferWindow&) = delete;
  FileTransferWindow& operator=(const FileTransferWindow&) = delete;

  // Asks for the host's home folder for the remote pane; the owner calls it once, after making
  // the window.
  void request_home(const FileLink& link);
  void open_local(const std::string& path);
  // Copies the selection of one side to the other, asking first about names that exist there.
  void start_transfer(const FileLink& link, bool send);
  // The person's answer to the question about names that exist.
  void answer_conflict(const FileLink& link, ConflictAnswer answer);
  void transfer_selection(const FileLink& link, bool send, const std::vector<std::string>& names);
  // Sends local files and folders into the remote pane's folder. The folders are walked off the
  // UI thread; the files found are registered and sent by a later frame's work.
  void send_selection(const std::vector<fs::path>& paths, bool replace);
  void fetch_file(const std::string& remote_path, const fs::path& local_path, std::uint64_t size);
  void on_listing(const FileLink& link, const std::string& path,
                  const std::vector<FileEntry>& entries, const std::optional<std::string>& error);
  // A transfer changed; false for an id that is none of this window's.
  bool finish_transfer(std::uint32_t id, const std::string& name, bool finished,
                       const std::optional<std::string>& error, std::uint64_t done,
                       std::uint64_t total);
  // Files dropped on the window, sent by the next frame's work.
  void drop_files(std::vector<fs::path> paths);
  // Stops everything under way: fetches not yet asked for are dropped, the session stops the
  // running ones (removing what they wrote on either side), and each record ends "cancelled".
  void cancel_all(const FileLink& link);
  // "Clear": the log and every finished record go.
  void clear();

  void log(std::uint8_t level, std::string text);
  void log_info(std::string text) { log(0, std::move(text)); }

  // The work of each frame, before drawing: fetches started up to four at a time, fetches
  // silent too long failed, walked sends registered and started, the panes refreshed once
  // nothing runs, dropped files sent while `allowed`, and the remote home asked for again when
  // access comes to a pane that has shown no folder yet (the host refused it before).
  void frame_work(const FileLink& link, bool allowed);

  // One frame: the work above, then the drawing into the window the caller began: the bottom
  // panel with transfers and log, the two panes with the buttons between them, and the close
  // and conflict dialogs. `allowed` is false while this side lacks the access files need.
  void ui(shell::GuiContext& ctx, const FileLink& link, bool allowed);

  // Something is still under way: a transfer, a fetch waiting, a walk, or a folder being fetched.
  bool busy() const;

  FilePane local;
  FilePane remote;
  std::deque<AwaitedListing> awaited_listings;
  std::deque<PendingFetch> pending_fetches;
  std::vector<LogLine> log_lines;
  std::string peer_name;
  std::optional<ConflictPrompt> conflict;
  Instant started;
  std::map<std::uint32_t, TransferRecord> transfers;
  std::uint32_t next_id = kFirstTransferId;
  bool refresh_remote = false;
  bool refresh_local = false;
  bool close_now = false;
  bool close_asked = false;
  ReplaceChoice replace_choice = ReplaceChoice::Unset;
  // Asks the owner for a frame, from any thread: a send's walk has ended and its files wait to
  // be registered and sent. Unset, they wait for the next frame that comes anyway.
  std::function<void()> wake;

 private:
  struct Walk;
  void send_request(const FileLink& link, zk::proto::ControllerToHost message);
  void start_fetches(const FileLink& link);
  void fail_silent_fetches(const FileLink& link);
  void start_walked_sends(const FileLink& link);
  void fetch_into(const FileLink& link, const std::string& remote_folder, const fs::path& local,
                  const std::vector<FileEntry>& entries, std::size_t depth = 0);
  // Items the person's last fetch has taken, and whether its limit was told.
  std::size_t fetch_items_ = 0;
  bool fetch_limit_told_ = false;
  void end_record(std::uint32_t id, TransferRecord& record,
                  const std::optional<std::string>& error);
  Instant now() const;

  void bottom_panel(shell::GuiContext& ctx, const FileLink& link);
  void central_area(shell::GuiContext& ctx, const FileLink& link, bool allowed);
  void close_dialog(shell::GuiContext& ctx, const FileLink& link);
  void conflict_dialog(shell::GuiContext& ctx, const FileLink& link);
  void take_request(const FileLink& link, const PaneRequest& request, bool remote_side);

  fs::path home_;
  // The remote pane was without a folder while this side lacked access.
  bool empty_without_access_ = false;
  Clock clock_;
  boost::asio::any_io_executor walk_executor_;
  std::vector<std::shared_ptr<Walk>> walks_;
  std::vector<fs::path> dropped_;
  // Kept as records change, so that a frame's work does not walk every record of a long run:
  // the unfinished records, those of them that are fetches, and the fetches asked of the host.
  std::size_t unfinished_ = 0;
  std::size_t unfinished_fetches_ = 0;
  std::set<std::uint32_t> asked_;
};

}  // namespace zorvik::gui::files
