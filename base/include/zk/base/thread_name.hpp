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

// A thread of the program's. Only spawn_named makes one, so every thread carries its name.
class NamedThread {
 public:
  NamedThread() = default;

  bool joinable() const { return thread_.joinable(); }
  void join() { thread_.join(); }
  void detach() { thread_.detach(); }

 private:
  template <class Fn>
  friend NamedThread spawn_named(std::string name, Fn&& fn);
  explicit NamedThread(std::thread thread) : thread_(std::move(thread)) {}

  std::thread thread_;
};

// Starts a thread that names itself before it runs `fn`.
template <class Fn>
NamedThread spawn_named(std::string name, Fn&& fn) {
  return NamedThread(std::thread([name = std::move(name), fn = std::forward<Fn>(fn)]() mutable {
    set_thread_name(std::move(name));
    fn();
  }));
}

// Lets `owned` go without waiting for it: it is released on a thread of its own, which runs to
// its end by itself. For a handle whose release waits (a thread that did not answer in time is
// joined once it sees its stop flag) and must hold up nobody.
template <class Owned>
void let_go(Owned owned) {
  spawn_named("zorvik-let-go", [owned = std::move(owned)]() mutable {
    const Owned released = std::move(owned);
  }).detach();
}

}  // namespace zk::base
