// The app tests' name for the shared log capture.
#pragma once

#include "zk/testsupport/log_capture.hpp"

namespace zorvik::platform_test {

using zk::testsupport::LogCapture;

}  // namespace zorvik::platform_test
