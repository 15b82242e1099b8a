#include "zk/client/video_decode.hpp"

#include "zk/base/log.hpp"
#include "zk/client/session_shared.hpp"

namespace zk::client {

namespace {
constexpr const char* kLog = "zk_client";
}  // namespace

std::pair<FrameSender, FrameReceiver> make_frame_queue(std::size_t frames, std::uint64_t bytes) {
  auto [tx, rx] = base::make_queue<FrameItem>(frames);
  auto counter = std::make_shared<std::atomic<std::uint64_t>>(0);
  FrameSender sender;
  sender.items_ = std::move(tx);
  sender.queued_bytes_ = counter;
  sender.byte_limit_ = bytes;
  FrameReceiver receiver;
  receiver.items_ = std::move(rx);
  receiver.queued_bytes_ = std::move(counter);
  return {std::move(sender), std::move(receiver)};
}

FrameSender::Offer FrameSender::offer(std::uint64_t frame, std::vector<std::uint8_t> data,
                                      bool keyframe) {
  if (items_.closed()) return Offer::Closed;
  // Once dropping, only a key frame can start a picture the decoder can use again.
  if (dropping_ && !keyframe) return Offer::Dropped;
  const std::uint64_t size = data.size();
  const bool over_bytes = queued_bytes_->load() + size > byte_limit_;
  if (!over_bytes) {
    queued_bytes_->fetch_add(size);
    switch (items_.try_push(FrameItem{frame, std::move(data)})) {
      case base::TryPush::Sent:
        dropping_ = false;
        return Offer::Queued;
      case base::TryPush::Closed:
        return Offer::Closed;
      case base::TryPush::Full:
        queued_bytes_->fetch_sub(size);
        break;
    }
  }
  if (dropping_) return Offer::Dropped;
  dropping_ = true;
  return Offer::StartedDropping;
}

std::optional<FrameItem> FrameReceiver::pop_wait() {
  auto item = items_.pop_wait();
  if (item) queued_bytes_->fetch_sub(item->data.size());
  return item;
}

void video_decode_loop(DecodeThreadInputs in) {
  auto decoder = in.environment->open_video_decoder(in.shared, in.wake);
  if (!decoder) {
    log::error(kLog, "session {}: the video decoder could not be created: {}", in.label,
               decoder.error().short_text());
    in.shared->push_event(events::Notice{"Video decoder failed: " + decoder.error().short_text()});
    return;
  }
  auto last_request = in.clock->now() - std::chrono::seconds(5);
  for (;;) {
    auto item = in.frames.pop_wait();
    if (!item) {
      log::debug(kLog, "session {}: decoder stopped", in.label);
      return;
    }
    auto decoded = (*decoder)->decode_frame(item->frame, item->data);
    if (in.trace && decoded && *decoded)
      in.trace(item->frame, media::TraceStep::kDecode, media::TraceClock::now());
    if (decoded && *decoded) {
      in.shared->frames_decoded.fetch_add(1);
    } else if (!decoded) {
      const std::uint64_t n = in.shared->decode_errors.fetch_add(1) + 1;
      if (n == 1) {
        log::warn(kLog,
                  "session {}: video frame #{} could not be decoded, asking for a keyframe: {}",
                  in.label, item->frame, decoded.error().short_text());
      } else {
        log::debug(kLog, "session {}: decode error #{} (frame #{}): {}", in.label, n, item->frame,
                   decoded.error().short_text());
      }
      const auto now = in.clock->now();
      if (now > last_request && now - last_request > kKeyframeRequestGap) {
        in.outgoing.push(proto::to_host::RequestKeyframe{});
        last_request = in.clock->now();
      }
    }
    in.outgoing.push(proto::to_host::VideoAck{item->frame});
  }
}

}  // namespace zk::client
