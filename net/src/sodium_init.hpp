// libsodium must be set up once per process before its first use.
#pragma once

namespace zk::net::detail {

// Sets libsodium up on first call; later calls cost one atomic load.
void ensure_sodium();

}  // namespace zk::net::detail
