// The Macros window's actions, apart from drawing: the editor's save, import and export.
#include <fmt/format.h>

#include "zk/base/unicode_space.hpp"
#include "zk/base/utf8.hpp"
#include "zorvik/gui/macros/macros_window.hpp"
#include "zorvik/host/settings/macro_file.hpp"

namespace zorvik::gui::macros {

namespace {

std::size_t sequence_length(std::string_view text, std::size_t at) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data()) + at;
  const auto* end = reinterpret_cast<const unsigned char*>(text.data()) + text.size();
  const std::size_t n = zk::base::utf8_sequence_length(p, end);
  return n == 0 ? 1 : n;
}

// The macro the editor changes: the one at the remembered place while it still has the id,
// else the first with the id; none when it is gone.
std::optional<std::size_t> edited_place(const EditedMacro& edited,
                                        const std::vector<MacroDef>& macros) {
  if (edited.index < macros.size() && macros[edited.index].id == edited.id) return edited.index;
  for (std::size_t i = 0; i < macros.size(); ++i)
    if (macros[i].id == edited.id) return i;
  return std::nullopt;
}

}  // namespace

std::size_t character_count(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t at = 0; at < text.size(); at += sequence_length(text, at))
    ++count;
  return count;
}

std::string_view first_characters(std::string_view text, std::size_t count) {
  std::size_t at = 0;
  for (std::size_t n = 0; n < count && at < text.size(); ++n)
    at += sequence_length(text, at);
  return text.substr(0, at);
}

std::string macro_preview(std::string_view message) {
  std::string out;
  for (char c : first_characters(message, kPreviewLength)) {
    if (c == '\n')
      out += " \xE2\x8F\x8E ";
    else
      out += c;
  }
  return out;
}

void start_adding(MacrosWindowState& state) {
  state.editing.reset();
  state.name.clear();
  state.message.clear();
  state.error.reset();
  state.status.reset();
  state.open = true;
  state.editor_open = true;
}

void start_editing(MacrosWindowState& state, const std::vector<MacroDef>& macros,
                   std::size_t index) {
  if (index >= macros.size()) return;
  state.editing = EditedMacro{index, macros[index].id};
  state.name = macros[index].name;
  state.message = macros[index].message;
  state.error.reset();
  state.status.reset();
  state.open = true;
  state.editor_open = true;
}

bool save_macro(MacrosWindowState& state, std::vector<MacroDef>& macros) {
  const std::string_view name = zk::base::trim_unicode_space(state.name);
  if (name.empty()) {
    state.error = "Name is required";
    return false;
  }
  if (zk::base::trim_unicode_space(state.message).empty()) {
    state.error = "Macro message cannot be empty";
    return false;
  }
  const std::optional<std::size_t> place =
      state.editing ? edited_place(*state.editing, macros) : std::nullopt;
  if (place) {
    macros[*place].name = std::string(name);
    macros[*place].message = state.message;
  } else {
    macros.push_back(settings::new_macro_def(name, state.message));
  }
  state.editor_open = false;
  state.error.reset();
  return true;
}

bool import_macros(MacrosWindowState& state, std::vector<MacroDef>& macros,
                   const std::filesystem::path& path) {
  auto text = settings::read_macro_file(path);
  if (!text) {
    state.status = text.error().chained_text();
    return false;
  }
  auto loaded = settings::load_macro_file(*text);
  if (!loaded) {
    state.status = loaded.error();
    return false;
  }
  for (MacroDef& m : *loaded) {
    bool known = false;
    for (const MacroDef& have : macros)
      known = known || (have.id == m.id && have.name == m.name);
    if (!known) macros.push_back(std::move(m));
  }
  state.status = fmt::format("Imported {} macro(s)", loaded->size());
  return true;
}

void export_macros(MacrosWindowState& state, const std::vector<MacroDef>& macros,
                   const std::filesystem::path& path) {
  if (auto written = settings::write_macro_file(path, settings::macros_to_json(macros)); !written)
    state.status = fmt::format("Export failed: {}", written.error().chained_text());
  else
    state.status = fmt::format("Exported to {}", zk::base::utf8_lossy(path.string()));
}

}  // namespace zorvik::gui::macros
