// The JSON form of drawing operations, as the session bar and the host exchange them: externally
// tagged ("Clear" bare or {"Clear":null}, {"Mark":{...}}, {"Erase":[ids]}, {"Pointer":{...}}),
// tools by their names, colours as four numbers, points as [x, y]. Include it wherever an Annotate
// is read or written as JSON; a Mark or a board of marks needs only zk/base/json.hpp.
#pragma once

#include <string_view>

#include "zk/base/json.hpp"
#include "zk/proto/annotate.hpp"

template <>
struct zk::base::JsonEnum<zk::proto::Annotate> {
  static constexpr std::string_view kName = "Annotate";
  static constexpr JsonRename kRename = JsonRename::none;
  static constexpr std::string_view kTag = "";
};
