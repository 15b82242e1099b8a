// Files the host sends in answer to this controller's fetches.
#pragma once

#include "zk/proto/host_to_controller.hpp"

namespace zk::client {

struct SessionShared;

// The session loop's table of files being received. Receiving is not built yet: what the host
// sends is dropped.
class ReceivedFiles {
 public:
  void on_start(SessionShared& shared, const proto::to_controller::FetchStart& start);
  void on_data(SessionShared& shared, const proto::to_controller::FetchChunk& chunk);
  void on_end(SessionShared& shared, const proto::to_controller::TransferDone& done);
};

}  // namespace zk::client
