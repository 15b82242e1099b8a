// The tests' runner of coroutines, shared with the other libraries' tests.
#pragma once

#include "zk/testsupport/async_runner.hpp"

namespace zk::net::testing {
using testsupport::AsyncRunner;
using testsupport::kTestLimit;
}  // namespace zk::net::testing
