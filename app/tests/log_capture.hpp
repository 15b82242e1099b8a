// The log capture lives with the other test fixtures; app tests know it by its old name.
#pragma once

#include "../../tests/support/include/zk/testsupport/log_capture.hpp"

namespace zorvik::platform_test {
using zk::testsupport::LogCapture;
}  // namespace zorvik::platform_test
