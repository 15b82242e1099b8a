#include "zorvik/host/chat/chat_store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ctime>

#include <fmt/format.h>

#include "zk/base/regular_file.hpp"
#include "zk/base/unicode_space.hpp"
#include "zk/base/unique_fd.hpp"
#include "zk/base/utf8.hpp"
#include "zk/client/record/capture_files.hpp"
#include "zorvik/host/chat/private_folder.hpp"
#include "zorvik/host/chat/transcript_text.hpp"

namespace zorvik::host::chat {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTranscript = "conversation.md";
// A chat is the person's own: other users of the computer read none of it.
constexpr mode_t kFolderMode = 0700;
constexpr mode_t kFileMode = 0600;
// Far beyond any real clash; it only keeps a folder full of planted names from looping for ever.
constexpr int kMostNumbers = 10'000;

zk::Status write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return zk::fail(zk::os_error(errno));
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

std::string_view trim_end(std::string_view text) {
  const std::string_view trimmed = zk::base::trim_unicode_space(text);
  if (trimmed.empty()) return {};
  return text.substr(0, static_cast<std::size_t>(trimmed.data() + trimmed.size() - text.data()));
}

// The author on the header's line, its own asterisks shown as text so that the bold run ends
// where the name does.
std::string entry_name(std::string_view author) {
  std::string name;
  for (const char c : one_line(zk::base::trim_unicode_space(author))) {
    if (c == '*') name += '\\';
    name += c;
  }
  return name;
}

std::string message_entry(std::string_view author, const LocalTime& time, std::string_view text) {
  // The name and the text come from the other side: neither may start an entry of its own.
  return fmt::format("**{}** ({}):\n\n{}\n\n", entry_name(author), clock_text(time),
                     escape_entry_lines(trim_end(text)));
}

}  // namespace

LocalTime system_local_time() {
  const std::time_t seconds =
      std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm local{};
  if (::localtime_r(&seconds, &local) == nullptr) ::gmtime_r(&seconds, &local);
  return LocalTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                   local.tm_hour,        local.tm_min,     local.tm_sec};
}

std::string stamp_text(const LocalTime& t) {
  return fmt::format("{:04}-{:02}-{:02} {:02}-{:02}-{:02}", t.year, t.month, t.day, t.hour,
                     t.minute, t.second);
}

std::string clock_text(const LocalTime& t) {
  return fmt::format("{:02}:{:02}:{:02}", t.hour, t.minute, t.second);
}

std::string picture_stem(std::string_view name) {
  const std::size_t separator = name.find_last_of("/\\");
  const std::string_view last =
      separator == std::string_view::npos ? name : name.substr(separator + 1);
  if (last.empty() || last == "." || last == "..") return {};
  const std::size_t dot = last.rfind('.');
  const std::string_view stem =
      dot == std::string_view::npos || dot == 0 ? last : last.substr(0, dot);
  return zk::client::record::file_name_part(zk::base::utf8_lossy(stem));
}

std::string_view picture_extension(std::span<const std::uint8_t> b) {
  if (b.size() >= 4 && b[0] == 0x89 && b[1] == 'P' && b[2] == 'N' && b[3] == 'G') return "png";
  if (b.size() >= 2 && b[0] == 0xFF && b[1] == 0xD8) return "jpg";
  return "bin";
}

std::string picture_alt_text(std::string_view name) {
  const std::string text = zk::base::utf8_lossy(name);
  std::string alt;
  alt.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '[' || c == ']') continue;
    if (c < 0x20 || c == 0x7F) {
      alt += ' ';
    } else if (c == 0xC2 && i + 1 < text.size() &&
               static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      alt += ' ';  // a C1 control character
      ++i;
    } else {
      alt += static_cast<char>(c);
    }
  }
  return alt;
}

std::string link_target(std::string_view file_name) {
  std::string target;
  target.reserve(file_name.size());
  for (const char c : file_name) {
    switch (c) {
      case ' ':
      case '(':
      case ')':
      case '%':
      case '<':
      case '>':
        target += fmt::format("%{:02X}", static_cast<unsigned char>(c));
        break;
      default:
        target += c;
    }
  }
  return target;
}

ChatStore::ChatStore(std::optional<fs::path> folder, std::string peer, LocalClock clock)
    : peer_(std::move(peer)), clock_(clock ? std::move(clock) : LocalClock(system_local_time)) {
  if (folder) {
    base_ = std::move(*folder);
    keep_transcript_ = true;
  } else {
    base_ = private_folder_path(kPicturesFolderName);
  }
}

zk::Status ChatStore::prepare_base() {
  if (!keep_transcript_) return ensure_private_folder(base_);
  // The folders made here are this user's alone, as the settings' are; one that was there keeps
  // its mode, since the person may have chosen a shared folder of their own.
  fs::path at;
  for (const fs::path& part : base_) {
    at /= part;
    if (::mkdir(at.c_str(), kFolderMode) != 0 && errno != EEXIST)
      return zk::fail(zk::os_error(errno).context(fmt::format("cannot create {}", at.string())));
  }
  return {};
}

zk::Result<fs::path> ChatStore::session_folder() {
  if (folder_) return *folder_;
  if (auto ready = prepare_base(); !ready) return zk::fail(std::move(ready.error()));
  const std::string stamp = stamp_text(clock_());
  const std::string label = zk::client::record::file_name_part(peer_);
  fs::path made;
  for (int n = 1;; ++n) {
    if (n > kMostNumbers)
      return zk::fail(
          zk::Error::format("cannot create a folder for the chat in {}: every name "
                            "is taken",
                            base_.string()));
    const std::string name = n == 1 ? (label.empty() ? stamp : fmt::format("{} {}", stamp, label))
                                    : fmt::format("{} {} ({})", stamp, label, n);
    fs::path candidate = base_ / name;
    // Made exclusively: whatever stands at the name (a folder of another window, a planted
    // link) moves on to the next number.
    if (::mkdir(candidate.c_str(), kFolderMode) == 0) {
      made = std::move(candidate);
      break;
    }
    if (errno != EEXIST)
      return zk::fail(
          zk::os_error(errno).context(fmt::format("cannot create {}", candidate.string())));
  }
  if (keep_transcript_) {
    const fs::path transcript = made / kTranscript;
    zk::base::UniqueFd fd(::open(transcript.c_str(),
                                 O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kFileMode));
    if (!fd) return zk::fail(zk::os_error(errno));
    const std::string header = fmt::format("# Chat with {}\n\nStarted {}.\n\n",
                                           one_line(zk::base::trim_unicode_space(peer_)), stamp);
    if (auto written = write_all(fd.get(), header); !written)
      return zk::fail(std::move(written.error()));
  }
  folder_ = made;
  return made;
}

zk::Status ChatStore::append(std::string_view text) {
  if (!keep_transcript_) return {};
  auto folder = session_folder();
  if (!folder) return zk::fail(std::move(folder.error()));
  auto fd =
      zk::base::open_regular_file(*folder / kTranscript, O_WRONLY | O_APPEND | O_CREAT, kFileMode);
  if (!fd) return zk::fail(std::move(fd.error()));
  return write_all(fd->get(), text);
}

zk::Status ChatStore::note(std::string_view text) {
  return append(fmt::format("*{}* ({})\n\n", one_line(zk::base::trim_unicode_space(text)),
                            clock_text(clock_())));
}

zk::Status ChatStore::message(std::string_view author, std::string_view text) {
  return append(message_entry(author, clock_(), text));
}

zk::Result<fs::path> ChatStore::picture(std::string_view author, std::string_view name,
                                        std::span<const std::uint8_t> bytes) {
  auto folder = session_folder();
  if (!folder) return zk::fail(std::move(folder.error()));
  const fs::path images = *folder / "images";
  if (::mkdir(images.c_str(), kFolderMode) != 0 && errno != EEXIST)
    return zk::fail(zk::os_error(errno));
  struct stat info {};
  if (::lstat(images.c_str(), &info) != 0) return zk::fail(zk::os_error(errno));
  if (!S_ISDIR(info.st_mode))
    return zk::fail(zk::Error::format("{} is not a folder", images.string()));

  const std::uint32_t number = ++pictures_;
  const std::string stem = picture_stem(name);
  const std::string_view extension = picture_extension(bytes);
  const std::string file_name = stem.empty() ? fmt::format("{:03}.{}", number, extension)
                                             : fmt::format("{:03} {}.{}", number, stem, extension);
  fs::path path = images / file_name;
  {
    zk::base::UniqueFd fd(
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kFileMode));
    zk::Status written = zk::fail(zk::os_error(errno));
    if (fd)
      written = write_all(
          fd.get(), std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (!written) {
      // Never leave half a picture behind.
      if (fd) ::unlink(path.c_str());
      return zk::fail(
          std::move(written.error()).context(fmt::format("cannot write {}", path.string())));
    }
  }
  const std::string text =
      fmt::format("![{}](images/{})", picture_alt_text(name), link_target(file_name));
  if (auto kept = append(message_entry(author, clock_(), text)); !kept)
    return zk::fail(std::move(kept.error()));
  return path;
}

}  // namespace zorvik::host::chat
