// Broken invariants stop the process: logged (once the hook is installed) with the thread's name
// and a backtrace, then reported to standard error, then aborted.
#pragma once

#include <source_location>
#include <string_view>

namespace zk {

[[noreturn]] void panic(std::string_view message,
                        std::source_location where = std::source_location::current());

// Installs the hook that logs a panic before the default report; also routes uncaught exceptions
// through panic.
void install_panic_hook();

namespace base {
// "panicked at file:line:column" and, when there is a message, ":\n" and the message.
std::string panic_report(std::string_view message, const std::source_location& where);
}  // namespace base

}  // namespace zk
