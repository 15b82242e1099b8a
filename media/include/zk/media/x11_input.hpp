// Input injection into an X display through XTest.
#pragma once

#include <memory>

#include "zk/base/error.hpp"
#include "zk/media/input_backend.hpp"

namespace zk::media {

// Opens an own connection to `display` (null: $DISPLAY). Fails with "input init: ..." when the
// display cannot be reached or offers no XTEST.
Result<std::unique_ptr<InputBackend>> open_x11_input_backend(const char* display);

}  // namespace zk::media
