#include "zk/client/record/screenshot_png.hpp"

#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <system_error>
#include <vector>

#include "zk/base/error_texts.hpp"
#include "zk/base/log.hpp"
#include "zk/client/record/capture_files.hpp"

namespace zk::client::record {
namespace {

constexpr std::size_t kOutputBuffer = 8192;
constexpr std::uint64_t kStoredBlock = 65535;
// IDAT chunks are cut at this length; the zlib stream runs across them.
constexpr std::uint64_t kIdatChunk = 1 << 20;

void put_u32(std::uint8_t* at, std::uint32_t value) {
  at[0] = static_cast<std::uint8_t>(value >> 24);
  at[1] = static_cast<std::uint8_t>(value >> 16);
  at[2] = static_cast<std::uint8_t>(value >> 8);
  at[3] = static_cast<std::uint8_t>(value);
}

Status write_chunk(BufferedOutput& out, const char* type, std::span<const std::uint8_t> data) {
  std::array<std::uint8_t, 8> head{};
  put_u32(head.data(), static_cast<std::uint32_t>(data.size()));
  std::copy(type, type + 4, head.begin() + 4);
  uLong crc = crc32_z(0, head.data() + 4, 4);
  // zlib answers 0 for a null buffer, whatever the running value.
  if (!data.empty()) crc = crc32_z(crc, data.data(), data.size());
  std::array<std::uint8_t, 4> tail{};
  put_u32(tail.data(), static_cast<std::uint32_t>(crc));
  if (auto w = out.write(head); !w) return w;
  if (auto w = out.write(data); !w) return w;
  return out.write(tail);
}

// The zlib stream, of known length, cut into IDAT chunks as it is written.
class IdatStream {
 public:
  IdatStream(BufferedOutput& out, std::uint64_t total) : out_(out), left_total_(total) {}

  Status put(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
      if (left_chunk_ == 0) {
        if (auto s = start_chunk(); !s) return s;
      }
      const std::size_t n =
          static_cast<std::size_t>(std::min<std::uint64_t>(left_chunk_, bytes.size()));
      crc_ = crc32_z(crc_, bytes.data(), n);
      if (auto w = out_.write(bytes.first(n)); !w) return w;
      bytes = bytes.subspan(n);
      left_chunk_ -= n;
      left_total_ -= n;
      if (left_chunk_ == 0) {
        if (auto s = end_chunk(); !s) return s;
      }
    }
    return {};
  }

 private:
  Status start_chunk() {
    left_chunk_ = std::min(kIdatChunk, left_total_);
    std::array<std::uint8_t, 8> head{};
    put_u32(head.data(), static_cast<std::uint32_t>(left_chunk_));
    std::copy_n("IDAT", 4, head.begin() + 4);
    crc_ = crc32_z(0, head.data() + 4, 4);
    return out_.write(head);
  }

  Status end_chunk() {
    std::array<std::uint8_t, 4> tail{};
    put_u32(tail.data(), static_cast<std::uint32_t>(crc_));
    return out_.write(tail);
  }

  BufferedOutput& out_;
  std::uint64_t left_total_;
  std::uint64_t left_chunk_ = 0;
  uLong crc_ = 0;
};

// Non-owning view of the caller's writer, so the output buffer can sit over it.
class Borrowed final : public FileWriter {
 public:
  explicit Borrowed(FileWriter& file) : file_(file) {}
  Status write(std::span<const std::uint8_t> bytes) override { return file_.write(bytes); }
  Status seek(std::uint64_t offset) override { return file_.seek(offset); }
  Result<std::uint64_t> position() override { return file_.position(); }

 private:
  FileWriter& file_;
};

}  // namespace

Status write_rgb_png(FileWriter& file, std::uint32_t width, std::uint32_t height,
                     std::span<const std::uint8_t> pixels) {
  BufferedOutput out(std::make_unique<Borrowed>(file), kOutputBuffer);
  constexpr std::array<std::uint8_t, 8> kSignature = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (auto w = out.write(kSignature); !w) return w;

  std::array<std::uint8_t, 13> ihdr{};
  put_u32(ihdr.data(), width);
  put_u32(ihdr.data() + 4, height);
  ihdr[8] = 8;  // bit depth
  ihdr[9] = 2;  // RGB
  if (auto w = write_chunk(out, "IHDR", ihdr); !w) return w;

  const std::uint64_t row_bytes = 1 + std::uint64_t{width} * 3;
  const std::uint64_t raw = row_bytes * height;
  const std::uint64_t blocks = (raw + kStoredBlock - 1) / kStoredBlock;
  IdatStream idat(out, 2 + blocks * 5 + raw + 4);
  constexpr std::array<std::uint8_t, 2> kZlibHeader = {0x78, 0x01};
  if (auto w = idat.put(kZlibHeader); !w) return w;

  std::vector<std::uint8_t> row(static_cast<std::size_t>(row_bytes));
  uLong adler = adler32_z(0, nullptr, 0);
  std::uint64_t raw_left = raw;
  std::uint64_t block_left = 0;
  for (std::uint32_t y = 0; y < height; ++y) {
    row[0] = 0;  // filter: none
    const std::uint8_t* src = pixels.data() + std::size_t{y} * width * 4;
    std::uint8_t* dst = row.data() + 1;
    for (std::uint32_t x = 0; x < width; ++x, src += 4, dst += 3) {
      dst[0] = src[0];
      dst[1] = src[1];
      dst[2] = src[2];
    }
    adler = adler32_z(adler, row.data(), row.size());
    std::span<const std::uint8_t> rest(row);
    while (!rest.empty()) {
      if (block_left == 0) {
        block_left = std::min(kStoredBlock, raw_left);
        const auto len = static_cast<std::uint16_t>(block_left);
        const auto nlen = static_cast<std::uint16_t>(~len);
        const std::array<std::uint8_t, 5> head = {
            static_cast<std::uint8_t>(raw_left <= kStoredBlock ? 1 : 0),
            static_cast<std::uint8_t>(len), static_cast<std::uint8_t>(len >> 8),
            static_cast<std::uint8_t>(nlen), static_cast<std::uint8_t>(nlen >> 8)};
        if (auto w = idat.put(head); !w) return w;
      }
      const std::size_t n =
          static_cast<std::size_t>(std::min<std::uint64_t>(block_left, rest.size()));
      if (auto w = idat.put(rest.first(n)); !w) return w;
      rest = rest.subspan(n);
      block_left -= n;
      raw_left -= n;
    }
  }
  std::array<std::uint8_t, 4> checksum{};
  put_u32(checksum.data(), static_cast<std::uint32_t>(adler));
  if (auto w = idat.put(checksum); !w) return w;

  if (auto w = write_chunk(out, "IEND", {}); !w) return w;
  return out.flush();
}

Result<std::filesystem::path> save_png(std::uint32_t width, std::uint32_t height,
                                       std::span<const std::uint8_t> pixels,
                                       const std::filesystem::path& folder, std::string_view stem) {
  const std::uint64_t needed = std::uint64_t{width} * height * 4;
  if (needed == 0 || pixels.size() < needed) {
    return fail(Error::from_text("the picture is empty"));
  }
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return fail(os_error(ec.value()).context(errors::cannot_create_context(folder)));

  auto created = create_unique_file(folder, stem, "png");
  if (!created) {
    return fail(std::move(created.error()).context(errors::cannot_create_file_in_context(folder)));
  }
  std::filesystem::path path = std::move(created->path);
  auto file = fd_file_writer(std::move(created->fd));
  auto written = write_rgb_png(*file, width, height, pixels);
  file.reset();
  if (!written) {
    ::unlink(path.c_str());
    return fail(std::move(written.error()).context(errors::cannot_write_context(path)));
  }
  zk::log::info(kRecordTarget, "screenshot saved to {} ({}x{})", path.string(), width, height);
  return path;
}

}  // namespace zk::client::record
