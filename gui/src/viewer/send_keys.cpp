#include "zorvik/gui/viewer/send_keys.hpp"

#include <array>

#include <fmt/format.h>

namespace zorvik::gui::viewer {

namespace {

// Two spaces before each parenthesis keep the explanations apart from the keys.
constexpr std::array<SendKeysRow, 20> kRows{{
    {"Start / Windows key", "|||WIN|||"},
    {"Escape", "|||ESC|||"},
    {"Print Screen", "|||PRINTSCREEN|||"},
    {"Alt + Print Screen", "|||ALT+PRINTSCREEN|||"},
    {"Menu key", "|||MENU|||"},
    {"-", ""},
    {"Ctrl + C  (copy)", "|||CTRL+C|||"},
    {"Ctrl + V  (paste)", "|||CTRL+V|||"},
    {"Ctrl + X  (cut)", "|||CTRL+X|||"},
    {"Ctrl + Z  (undo)", "|||CTRL+Z|||"},
    {"Ctrl + A  (select all)", "|||CTRL+A|||"},
    {"Ctrl + S  (save)", "|||CTRL+S|||"},
    {"-", ""},
    {"Alt + Tab", "|||ALT+TAB|||"},
    {"Alt + F4", "|||ALT+F4|||"},
    {"Ctrl + Shift + Esc  (task manager)", "|||CTRL+SHIFT+ESC|||"},
    {"Win + D  (show desktop)", "|||WIN+D|||"},
    {"Win + E  (files)", "|||WIN+E|||"},
    {"Win + R  (run)", "|||WIN+R|||"},
    {"Win + L  (lock)", "|||WIN+L|||"},
}};

}  // namespace

std::span<const SendKeysRow> send_keys_table() {
  return kRows;
}

std::string function_key_label(int n) {
  return fmt::format("F{}", n);
}

std::string function_key_token(int n) {
  return fmt::format("|||F{}|||", n);
}

}  // namespace zorvik::gui::viewer
