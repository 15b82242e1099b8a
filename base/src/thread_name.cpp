#include "zk/base/thread_name.hpp"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace zk::base {
namespace {

thread_local std::string t_name;

}  // namespace

std::string kernel_thread_name(std::string_view name) {
  constexpr std::size_t kKernelLimit = 15;
  if (name.size() <= kKernelLimit) return std::string(name);
  std::size_t cut = kKernelLimit;
  // Step back over continuation bytes so the cut falls between characters.
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
    --cut;
  return std::string(name.substr(0, cut));
}

void set_thread_name(std::string name) {
  ::pthread_setname_np(::pthread_self(), kernel_thread_name(name).c_str());
  t_name = std::move(name);
}

std::string current_thread_name() {
  if (!t_name.empty()) return t_name;
  if (::syscall(SYS_gettid) == ::getpid()) return "main";
  return "unnamed";
}

}  // namespace zk::base
