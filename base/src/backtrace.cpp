#include "zk/base/backtrace.hpp"

#include <execinfo.h>

#include <cstdlib>

#include <fmt/format.h>

namespace zk::base {

std::string capture_backtrace() {
  void* frames[64];
  int n = ::backtrace(frames, 64);
  char** names = ::backtrace_symbols(frames, n);
  std::string out;
  for (int i = 0; i < n; ++i) {
    out += fmt::format("{:>4}: {}\n", i, names != nullptr ? names[i] : "?");
  }
  std::free(names);  // backtrace_symbols hands back one malloc'd block
  return out;
}

}  // namespace zk::base
