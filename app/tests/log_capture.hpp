// The tests' capture of log lines, shared with the other libraries' tests.
#pragma once

#include "zk/testsupport/log_capture.hpp"

namespace zorvik::platform_test {
using zk::testsupport::LogCapture;
}  // namespace zorvik::platform_test
