// Any bytes through the JSON reader: as a tree in both object orders, and as typed records with
// every kind of field. A document that reads must write and read back to the same tree.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include <boost/describe.hpp>

#include "zk/base/json.hpp"

namespace fuzz {

enum class Mode { Off, ToRemote, FromRemote, BothWays };
BOOST_DESCRIBE_ENUM(Mode, Off, ToRemote, FromRemote, BothWays)

struct Entry {
  static constexpr std::string_view kName = "Entry";
  std::uint64_t id = 0;
  std::string name;
  std::optional<std::array<float, 2>> at;
  static constexpr zk::base::JsonField json_field(std::string_view key) {
    return key == "id" ? zk::base::JsonField::required : zk::base::JsonField::defaulted;
  }
};
BOOST_DESCRIBE_STRUCT(Entry, (), (id, name, at))

struct Unit {
  static constexpr std::string_view kName = "Unit";
};
BOOST_DESCRIBE_STRUCT(Unit, (), ())
struct Wrapped {
  static constexpr std::string_view kName = "Wrapped";
  static constexpr bool kNewtype = true;
  Entry entry;
};
BOOST_DESCRIBE_STRUCT(Wrapped, (), (entry))
using Choice = std::variant<Unit, Wrapped, Entry>;

struct Document {
  static constexpr std::string_view kName = "Document";
  std::string title;
  std::optional<std::int64_t> group;
  bool on = false;
  float size = 16.0f;
  std::uint16_t port = 0;
  Mode mode = Mode::BothWays;
  std::vector<Entry> entries;
  std::map<std::string, Entry> by_name;
  std::vector<std::uint8_t> bytes;
  std::optional<Choice> choice;
  std::optional<std::variant<Unit, Entry>> tagged;
  zk::base::JsonValue extra;
  static constexpr zk::base::JsonField json_field(std::string_view key) {
    return key == "title" ? zk::base::JsonField::required : zk::base::JsonField::defaulted;
  }
};
BOOST_DESCRIBE_STRUCT(Document, (),
                      (title, group, on, size, port, mode, entries, by_name, bytes, choice, tagged,
                       extra))

}  // namespace fuzz

template <>
struct zk::base::JsonEnum<fuzz::Choice> {
  static constexpr std::string_view kName = "Choice";
  static constexpr JsonRename kRename = JsonRename::none;
  static constexpr std::string_view kTag = "";
};
template <>
struct zk::base::JsonEnum<std::variant<fuzz::Unit, fuzz::Entry>> {
  static constexpr std::string_view kName = "Tagged";
  static constexpr JsonRename kRename = JsonRename::snake_case;
  static constexpr std::string_view kTag = "t";
};

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::span<const std::uint8_t> bytes(data, size);
  for (auto order : {zk::base::JsonObjects::sorted_last_wins, zk::base::JsonObjects::as_written}) {
    auto tree = zk::base::parse_json(bytes, order);
    if (!tree) continue;
    zk::base::JsonWriter w(order == zk::base::JsonObjects::as_written
                               ? zk::base::JsonStyle::pretty
                               : zk::base::JsonStyle::compact);
    zk::base::write_json_value(w, *tree);
    auto again = zk::base::parse_json(w.take(), order);
    if (!again || !(*again == *tree)) std::abort();
    (void)zk::base::from_json_value<fuzz::Document>(*tree);
    (void)zk::base::from_json_value<fuzz::Document>(*tree, zk::base::JsonTreeFlavour::content);
  }
  auto document = zk::base::from_json<fuzz::Document>(bytes);
  if (document) {
    auto text = zk::base::to_json(*document);
    if (!text) std::abort();
    auto back = zk::base::from_json<fuzz::Document>(*text);
    if (!back || zk::base::to_json(*back).value() != *text) std::abort();
  }
  return 0;
}
