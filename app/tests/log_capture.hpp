// Captures the process logger's lines for one test and silences it again afterwards.
#pragma once

#include "zk/testsupport/log_capture.hpp"

namespace zorvik::platform_test {

using zk::testsupport::LogCapture;

}  // namespace zorvik::platform_test
