// JSON reading and writing of a settings-sized document and of a 1 MB document, beside
// nlohmann::json parsing and dumping the same text.
#include <benchmark/benchmark.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <boost/describe.hpp>
#include <nlohmann/json.hpp>

#include "zk/base/json.hpp"

namespace {

enum class Quality { Speed, Balanced, Quality };
BOOST_DESCRIBE_ENUM(Quality, Speed, Balanced, Quality)

struct Keys {
  static constexpr std::string_view kName = "Keys";
  std::string identity_secret = "c2VjcmV0LXNlZWQtYnl0ZXMtdGhpcnR5LXR3by0xMjM0NTY=";
  std::string noise_secret = "bm9pc2Utc2VjcmV0LWtleS10aGlydHktdHdvLWJ5dGVzLTE=";
  std::string noise_public = "bm9pc2UtcHVibGljLWtleS10aGlydHktdHdvLWJ5dGVzLTE=";
};
BOOST_DESCRIBE_STRUCT(Keys, (), (identity_secret, noise_secret, noise_public))

struct Macro {
  static constexpr std::string_view kName = "Macro";
  std::string id = "1700000000000";
  std::string name = "Sign in";
  std::string message = "user{Tab}password{Enter}";
};
BOOST_DESCRIBE_STRUCT(Macro, (), (id, name, message))

struct Display {
  static constexpr std::string_view kName = "Display";
  std::uint32_t index = 1;
  std::string name = "\\\\.\\DISPLAY2";
};
BOOST_DESCRIBE_STRUCT(Display, (), (index, name))

// The shape of the settings file.
struct Settings {
  static constexpr std::string_view kName = "Settings";
  std::string device_name = "workstation-7";
  Keys keys;
  std::string password_salt = "c2FsdC1zaXh0ZWVuLWJ5dGU=";
  std::optional<std::string> unattended_key;
  bool allow_direct = true;
  std::uint16_t direct_port = 21420;
  bool lan_discovery = true;
  std::vector<std::string> recent = {"123456789012", "987654321098", "192.168.1.20"};
  Quality quality = Quality::Balanced;
  std::optional<bool> dark_mode = true;
  bool single_key_presses = true;
  std::string chat_name = "Helper";
  float chat_text_size = 16.0f;
  std::optional<std::string> chat_history_dir = "/home/user/zorvik-chats";
  std::uint32_t audio_bitrate = 96000;
  std::map<std::string, Display> last_displays = {{"123456789012", {}}, {"10.0.0.2", {}}};
  std::vector<Macro> macros = {Macro{}, Macro{}};
  static constexpr zk::base::JsonField json_field(std::string_view key) {
    return key == "keys" || key == "password_salt" ? zk::base::JsonField::required
                                                   : zk::base::JsonField::defaulted;
  }
};
BOOST_DESCRIBE_STRUCT(Settings, (),
                      (device_name, keys, password_salt, unattended_key, allow_direct, direct_port,
                       lan_discovery, recent, quality, dark_mode, single_key_presses, chat_name,
                       chat_text_size, chat_history_dir, audio_bitrate, last_displays, macros))

struct Mark {
  static constexpr std::string_view kName = "Mark";
  std::uint64_t id = 0;
  std::string author;
  std::uint32_t tool = 0;
  std::array<std::uint8_t, 4> color = {255, 0, 0, 255};
  float width = 3.5f;
  std::vector<std::array<float, 2>> points;
  std::optional<std::string> text;
};
BOOST_DESCRIBE_STRUCT(Mark, (), (id, author, tool, color, width, points, text))

struct Board {
  static constexpr std::string_view kName = "Board";
  std::uint64_t seq = 0;
  std::vector<Mark> marks;
};
BOOST_DESCRIBE_STRUCT(Board, (), (seq, marks))

Board big_board() {
  Board board;
  std::uint64_t id = 0x9E3779B97F4A7C15u;
  while (true) {
    Mark mark;
    id = id * 6364136223846793005u + 1442695040888963407u;
    mark.id = id;
    mark.author = "Helper \xc3\xa9 \"one\"";
    mark.tool = static_cast<std::uint32_t>(id % 10);
    for (int i = 0; i < 20; ++i) {
      mark.points.push_back({static_cast<float>(i) / 7.0f, static_cast<float>(id % 1000) / 3.0f});
    }
    if (id % 3 == 0) mark.text = "note\nwith a line break";
    board.marks.push_back(std::move(mark));
    if (zk::base::to_json(board).value().size() >= 1024 * 1024) break;
  }
  return board;
}

template <class T>
void read_ours(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    auto value = zk::base::from_json<T>(text);
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void read_tree(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    auto value = zk::base::parse_json(text);
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void read_nlohmann(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    auto value = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

template <class T>
void write_ours(benchmark::State& state, const T& value, zk::base::JsonStyle style) {
  std::size_t size = 0;
  for (auto _ : state) {
    auto text = zk::base::to_json(value, style);
    size = text->size();
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

void write_nlohmann(benchmark::State& state, const nlohmann::json& value, int indent) {
  std::size_t size = 0;
  for (auto _ : state) {
    auto text = value.dump(indent);
    size = text.size();
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

const Settings kSettings{};
const std::string kSettingsText = zk::base::to_json(kSettings, zk::base::JsonStyle::pretty).value();
const nlohmann::json kSettingsTree = nlohmann::json::parse(kSettingsText);
const Board kBoard = big_board();
const std::string kBoardText = zk::base::to_json(kBoard).value();
const nlohmann::json kBoardTree = nlohmann::json::parse(kBoardText);

void BM_SettingsReadOurs(benchmark::State& s) {
  read_ours<Settings>(s, kSettingsText);
}
void BM_SettingsReadOursTree(benchmark::State& s) {
  read_tree(s, kSettingsText);
}
void BM_SettingsReadNlohmann(benchmark::State& s) {
  read_nlohmann(s, kSettingsText);
}
void BM_SettingsWriteOurs(benchmark::State& s) {
  write_ours(s, kSettings, zk::base::JsonStyle::pretty);
}
void BM_SettingsWriteNlohmann(benchmark::State& s) {
  write_nlohmann(s, kSettingsTree, 2);
}
void BM_1MBReadOurs(benchmark::State& s) {
  read_ours<Board>(s, kBoardText);
}
void BM_1MBReadOursTree(benchmark::State& s) {
  read_tree(s, kBoardText);
}
void BM_1MBReadNlohmann(benchmark::State& s) {
  read_nlohmann(s, kBoardText);
}
void BM_1MBWriteOurs(benchmark::State& s) {
  write_ours(s, kBoard, zk::base::JsonStyle::compact);
}
void BM_1MBWriteNlohmann(benchmark::State& s) {
  write_nlohmann(s, kBoardTree, -1);
}

BENCHMARK(BM_SettingsReadOurs);
BENCHMARK(BM_SettingsReadOursTree);
BENCHMARK(BM_SettingsReadNlohmann);
BENCHMARK(BM_SettingsWriteOurs);
BENCHMARK(BM_SettingsWriteNlohmann);
BENCHMARK(BM_1MBReadOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_1MBReadOursTree)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_1MBReadNlohmann)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_1MBWriteOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_1MBWriteNlohmann)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
