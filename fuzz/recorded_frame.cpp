// A frame from the host as a recording takes it: split into NAL units, its parameter sets made
// into the decoder configuration, the sample form built and written into a Matroska file in
// memory. Nothing may read outside the frame, and the file must come out whole.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <vector>

#include "zk/client/record/h264_units.hpp"
#include "zk/client/record/mkv_writer.hpp"

namespace {

class MemoryFile final : public zk::client::record::FileWriter {
 public:
  explicit MemoryFile(std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}
  zk::Status write(std::span<const std::uint8_t> data) override {
    if (bytes_.size() < at_ + data.size()) bytes_.resize(at_ + data.size());
    std::copy(data.begin(), data.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(at_));
    at_ += data.size();
    return {};
  }
  zk::Status seek(std::uint64_t offset) override {
    at_ = offset;
    return {};
  }
  zk::Result<std::uint64_t> position() override { return at_; }

 private:
  std::vector<std::uint8_t>& bytes_;
  std::uint64_t at_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zk::client::record;
  const std::span<const std::uint8_t> frame(data, size);
  const auto units = split_nal_units(frame);
  std::span<const std::uint8_t> sps;
  std::vector<std::vector<std::uint8_t>> pps;
  for (Bytes unit : units) {
    if (unit.empty() || unit.back() == 0) std::abort();
    if (unit.data() < data || unit.data() + unit.size() > data + size) std::abort();
    if (nal_type(unit) == 7) sps = unit;
    if (nal_type(unit) == 8) pps.emplace_back(unit.begin(), unit.end());
  }
  const auto config = avc_decoder_config(sps, pps);
  if (config.size() < 7 + sps.size() || config[0] != 1) std::abort();
  const auto payload = length_prefixed_nals(units);
  if (payload.size() != length_prefixed_size(units)) std::abort();

  std::vector<std::uint8_t> file;
  auto writer = MkvWriter::start(std::make_unique<MemoryFile>(file), sps, pps, "fuzz", 64, 48, {});
  if (!writer) std::abort();
  const std::uint64_t time = size == 0 ? 0 : data[0] * 40;
  if (!writer->write_block(kVideoTrack, 0, true, payload)) std::abort();
  if (!writer->write_block(kSoundTrack, time, true, frame)) std::abort();
  if (!writer->write_block(kVideoTrack, time, false, payload)) std::abort();
  auto length = writer->finish(time);
  if (!length || *length != file.size()) std::abort();
  return 0;
}
