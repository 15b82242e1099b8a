#include "zk/client/record/capture_files.hpp"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

#include <fmt/format.h>

#include "zk/base/unicode_space.hpp"
#include "zk/base/utf8.hpp"

namespace zk::client::record {

std::string local_time_text(std::chrono::system_clock::time_point when) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
  if (::localtime_r(&seconds, &local) == nullptr) ::gmtime_r(&seconds, &local);
  return fmt::format("{:04}-{:02}-{:02} {:02}-{:02}-{:02}", local.tm_year + 1900, local.tm_mon + 1,
                     local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
}

std::string local_time_text() {
  return local_time_text(std::chrono::system_clock::now());
}

std::string capture_file_stem(std::string_view name, std::chrono::system_clock::time_point when) {
  const std::string part = file_name_part(name);
  const std::string time = local_time_text(when);
  if (part.empty()) return fmt::format("Zorvik {}", time);
  return fmt::format("Zorvik {} {}", part, time);
}

std::string capture_file_stem(std::string_view name) {
  return capture_file_stem(name, std::chrono::system_clock::now());
}

namespace {

char32_t decode(const unsigned char* p, std::size_t length) {
  if (length == 1) return p[0];
  char32_t c = p[0] & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i)
    c = (c << 6) | (p[i] & 0x3F);
  return c;
}

bool is_reserved(char32_t c) {
  switch (c) {
    case '"':
    case '*':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '\\':
    case '|':
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string file_name_part(std::string_view name) {
  std::string mapped;
  mapped.reserve(name.size());
  const auto* p = reinterpret_cast<const unsigned char*>(name.data());
  const auto* end = p + name.size();
  while (p < end) {
    std::size_t length = base::utf8_sequence_length(p, end);
    if (length == 0) {
      // A byte that is not text cannot name a file either.
      mapped += '_';
      ++p;
      continue;
    }
    const char32_t c = decode(p, length);
    if (c < 32 || (c >= 127 && c <= 159)) {
      mapped += ' ';
    } else if (is_reserved(c)) {
      mapped += '_';
    } else {
      mapped.append(reinterpret_cast<const char*>(p), length);
    }
    p += length;
  }

  std::string joined;
  for (std::string_view word : base::split_unicode_space(mapped)) {
    if (!joined.empty()) joined += ' ';
    joined += word;
  }

  // The first 60 characters that fit the byte budget; every byte left is part of a whole
  // sequence.
  std::size_t at = 0;
  for (int count = 0; count < 60 && at < joined.size(); ++count) {
    const auto* begin = reinterpret_cast<const unsigned char*>(joined.data());
    const std::size_t length =
        std::max<std::size_t>(1, base::utf8_sequence_length(begin + at, begin + joined.size()));
    if (at + length > kFileNamePartBytes) break;
    at += length;
  }
  joined.resize(at);

  while (!joined.empty() && (joined.back() == '.' || joined.back() == ' '))
    joined.pop_back();
  const std::size_t first = joined.find_first_not_of('.');
  return first == std::string::npos ? std::string() : joined.substr(first);
}

Result<CreatedFile> create_unique_file(const std::filesystem::path& folder, std::string_view stem,
                                       std::string_view extension) {
  for (int n = 1; n <= 9999; ++n) {
    std::filesystem::path path = folder / (n == 1 ? fmt::format("{}.{}", stem, extension)
                                                  : fmt::format("{} ({}).{}", stem, n, extension));
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) return CreatedFile{std::move(path), base::UniqueFd(fd)};
    if (errno != EEXIST) return fail(os_error(errno));
  }
  return fail(Error::from_text("too many files of that name"));
}

}  // namespace zk::client::record
