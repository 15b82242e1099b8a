// The program's end asked for from outside its windows. SIGTERM, SIGINT and SIGHUP (logout,
// shutdown, Ctrl+C, a closed terminal) end it as closing its main window does: run_native's loop
// ends, the app's on_exit runs and run_native returns. A second signal exits at once.
#pragma once

#include <functional>

namespace zorvik::gui::shell {

// Installs the three handlers and the thread that acts on them; once per process.
void end_on_termination_signals();

// Asks run_native's loop to end, from any thread; also before the loop starts.
void request_quit();
bool quit_requested();
// run_native's wake for its loop while the loop runs; none once it has ended.
void set_quit_wake(std::function<void()> wake);
// Tests begin afresh: no end asked for, and the next signal counts as the first.
void reset_quit_request();

}  // namespace zorvik::gui::shell
