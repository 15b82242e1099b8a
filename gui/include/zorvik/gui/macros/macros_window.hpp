// The Macros window of a session window: the user's named macros, their editor, running one on
// the remote computer, and moving the list between computers as a macro file. The list itself
// is shared by every session window of the program; each window keeps its own view of it.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zorvik/gui/shell/file_dialogs.hpp"
#include "zorvik/gui/shell/gui_context.hpp"
#include "zorvik/host/settings/local_records.hpp"

namespace zorvik::gui::macros {

using zorvik::settings::MacroDef;

// The name box holds at most this many characters.
inline constexpr std::size_t kNameLength = 30;
// Characters of a message shown under its name in the list.
inline constexpr std::size_t kPreviewLength = 60;

// Which macro the editor changes: its place in the list when the editing began, and its id, so
// that a list changed meanwhile by another window never has the edit land on another macro.
struct EditedMacro {
  std::size_t index = 0;
  std::string id;
};

struct MacrosWindowState {
  bool open = false;
  // The editor is shown instead of the list.
  bool editor_open = false;
  // None while a new macro is written.
  std::optional<EditedMacro> editing;
  std::string name;
  std::string message;
  // The editor's last refusal.
  std::optional<std::string> error;
  // How the last import or export went.
  std::optional<std::string> status;
};

struct MacrosWindowFrame {
  // Connected, with control or manage access, and view only off.
  bool can_run = false;
  // The shared list, locked by the caller for the frame.
  std::vector<MacroDef>* macros = nullptr;
  // Set when this frame changed the list.
  bool* macros_changed = nullptr;
  // The text of a macro the person asked to run; the caller runs it after the window.
  std::optional<std::string>* run_request = nullptr;
  // "Import macros" and "Export macros" are asked of these.
  shell::FileDialogs* dialogs = nullptr;
};

// Draws the window's contents (list or editor) inside the window the caller began.
void macros_window(shell::GuiContext& ctx, MacrosWindowState& state,
                   const MacrosWindowFrame& frame);

// What the window's buttons do, apart from drawing.
void start_adding(MacrosWindowState& state);
void start_editing(MacrosWindowState& state, const std::vector<MacroDef>& macros,
                   std::size_t index);
// The editor's "Save": refused with a reason in `error`, else stored and the editor closed.
// True when the list changed.
bool save_macro(MacrosWindowState& state, std::vector<MacroDef>& macros);
// Adds the file's macros that the list lacks (same id and name); `status` tells how it went.
// True when the list changed.
bool import_macros(MacrosWindowState& state, std::vector<MacroDef>& macros,
                   const std::filesystem::path& path);
void export_macros(MacrosWindowState& state, const std::vector<MacroDef>& macros,
                   const std::filesystem::path& path);

// The first 60 characters of a message, each line feed among them shown as " ⏎ ".
std::string macro_preview(std::string_view message);
// The text cut to at most `count` characters.
std::string_view first_characters(std::string_view text, std::size_t count);
std::size_t character_count(std::string_view text);

}  // namespace zorvik::gui::macros
