#include "sodium_init.hpp"

#include <sodium.h>

#include "zk/base/panic.hpp"

namespace zk::net::detail {

void ensure_sodium() {
  static const bool ready = [] {
    // Without a working random source no key can be made safely.
    if (sodium_init() < 0) zk::panic("libsodium could not be initialised");
    return true;
  }();
  (void)ready;
}

}  // namespace zk::net::detail
