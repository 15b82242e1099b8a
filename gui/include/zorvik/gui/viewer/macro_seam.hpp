// Where the session window hands a macro text to be played on the remote computer, and the
// user's macros that its Macros menu lists.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <boost/asio/any_io_executor.hpp>

#include "zk/base/queue.hpp"
#include "zk/proto/controller_to_host.hpp"
#include "zorvik/host/settings/local_records.hpp"

namespace zorvik::gui::viewer {

// One run of a macro: the text, where its key messages go and the runtime its playback task runs
// on.
struct MacroRun {
  boost::asio::any_io_executor runtime;
  zk::base::Sender<zk::proto::ControllerToHost> outgoing;
  std::string text;
};

// Starts one run without waiting for it; gives back the problems found in the text.
using SpawnMacro = std::function<std::vector<std::string>(MacroRun run)>;

// What the stand-in was given, oldest first.
struct KeptMacroTexts {
  std::mutex mutex;
  std::vector<std::string> texts;
};

// Until macros can be played: keeps each text in `kept`, plays nothing and finds no problem.
SpawnMacro keep_macro_texts(std::shared_ptr<KeptMacroTexts> kept);

// The program's one list of the user's macros, shared by every session window.
struct SharedMacros {
  std::mutex mutex;
  std::vector<settings::MacroDef> macros;
  // A window changed the list since it was last saved.
  bool changed = false;
};

// The Macros window's state in one session window.
struct MacrosWindowState {
  bool open = false;
};

}  // namespace zorvik::gui::viewer
