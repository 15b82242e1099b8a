#include "zk/media/h264_common.hpp"

namespace zk::media {

LogSinks codec_log_sinks() {
  return process_log_sinks("zk_media::codec");
}

}  // namespace zk::media
