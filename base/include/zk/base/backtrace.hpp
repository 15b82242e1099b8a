#pragma once

#include <string>

namespace zk::base {

// The calling thread's stack, one frame a line.
std::string capture_backtrace();

}  // namespace zk::base
