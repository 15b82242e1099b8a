// The program keeps each thread's whole name itself: the kernel holds only 15 bytes of it, and log
// and panic lines need all of it.
#pragma once

#include <string>
#include <string_view>
#include <thread>
#include <utility>

namespace zk::base {

// Names the calling thread: the whole name for the program, a cut copy for the kernel.
void set_thread_name(std::string name);

// The calling thread's name: the one it was given, else "main" on the main thread, else "unnamed".
std::string current_thread_name();

// The kernel's copy of a name: at most 15 bytes, never cutting a UTF-8 sequence.
std::string kernel_thread_name(std::string_view name);

// Starts a thread that names itself before it runs `fn`.
template <class Fn>
std::thread spawn_named(std::string name, Fn&& fn) {
  return std::thread([name = std::move(name), fn = std::forward<Fn>(fn)]() mutable {
    set_thread_name(std::move(name));
    fn();
  });
}

}  // namespace zk::base
