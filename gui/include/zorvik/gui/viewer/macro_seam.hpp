// Where the session window hands a macro text to be played on the remote computer.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <boost/asio/any_io_executor.hpp>

#include "zk/base/queue.hpp"
#include "zk/client/macros/macro_playback.hpp"
#include "zk/proto/controller_to_host.hpp"

namespace zorvik::gui::viewer {

// One run of a macro: the text, where its key messages go and the runtime its playback task runs
// on.
struct MacroRun {
  boost::asio::any_io_executor runtime;
  zk::base::Sender<zk::proto::ControllerToHost> outgoing;
  std::string text;
  // Closed by the window whenever its input may not be sent: the run stops before its next step.
  std::shared_ptr<zk::client::macros::MacroGate> gate;
};

// Starts one run without waiting for it; gives back the problems found in the text.
using SpawnMacro = std::function<std::vector<std::string>(MacroRun run)>;

// What the stand-in was given, oldest first.
struct KeptMacroTexts {
  std::mutex mutex;
  std::vector<std::string> texts;
};

// Plays each run on its runtime by the system clock.
SpawnMacro play_macros();
// For tests: keeps each text in `kept`, plays nothing and finds no problem.
SpawnMacro keep_macro_texts(std::shared_ptr<KeptMacroTexts> kept);

}  // namespace zorvik::gui::viewer
