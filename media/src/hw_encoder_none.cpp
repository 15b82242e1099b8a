#include "zk/media/hw_encoder.hpp"

namespace zk::media {
namespace {

// No hardware encoder back end is wired up on Linux yet, so the front encodes on the processor.
class NoHwEncoderFactory final : public HwEncoderFactory {
 public:
  zk::Result<std::unique_ptr<MfH264Encoder>> create(std::uint32_t, std::uint32_t, std::uint32_t,
                                                    std::uint32_t) override {
    return zk::fail(zk::Error::from_text(kNoHardwareEncoderText));
  }
};

}  // namespace

std::shared_ptr<HwEncoderFactory> system_hw_encoder_factory() {
  return std::make_shared<NoHwEncoderFactory>();
}

}  // namespace zk::media
