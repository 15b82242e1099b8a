// The fixed entries of the Send keys and Function keys menus: each label and the macro token it
// plays.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace zorvik::gui::viewer {

struct SendKeysRow {
  // "-" for a separator, whose token is empty.
  std::string_view label;
  std::string_view token;
  bool separator() const { return label == "-"; }
};

// The 20 rows under "Ctrl + Alt + Del", in menu order.
std::span<const SendKeysRow> send_keys_table();

// "F{}" and "|||F{}|||" for n from 1 to 12.
std::string function_key_label(int n);
std::string function_key_token(int n);

}  // namespace zorvik::gui::viewer
