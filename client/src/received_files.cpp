#include "zk/client/received_files.hpp"

namespace zk::client {

void ReceivedFiles::on_start(SessionShared&, const proto::to_controller::FetchStart&) {}
void ReceivedFiles::on_data(SessionShared&, const proto::to_controller::FetchChunk&) {}
void ReceivedFiles::on_end(SessionShared&, const proto::to_controller::TransferDone&) {}

}  // namespace zk::client
