// Building the process's document, merging, label lookups and named files.
#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "zk/base/json.hpp"
#include "zk/testsupport/log_capture.hpp"
#include "zk/testsupport/temp_dir.hpp"
#include "zorvik/gui/assets.hpp"
#include "zorvik/gui/tweaks_lookup.hpp"

namespace zorvik::gui {
namespace {

namespace fs = std::filesystem;
using zk::base::JsonValue;
using zk::testsupport::LogCapture;

JsonValue tree(std::string_view text) {
  auto parsed = zk::base::parse_json(text);
  EXPECT_TRUE(parsed) << text;
  return parsed ? std::move(*parsed) : JsonValue();
}

TEST(TweaksStore, TheShippedDocumentIsTheEmptyObjectAndGivesTheDefaults) {
  EXPECT_EQ(builtin_tweaks_document(), std::string_view("{}\r\n", 4));
  LogCapture log;
  EXPECT_EQ(Tweaks::load(), Tweaks{});
  EXPECT_EQ(*tweaks::current(), Tweaks{});
  EXPECT_EQ(tweaks::current(), tweaks::current());
  EXPECT_TRUE(log.lines().empty());
}

TEST(TweaksStore, MergeTable) {
  struct Case {
    const char* target;
    const char* overlay;
    const char* merged;
  };
  const Case cases[] = {
      {R"({"a":{"x":1,"y":2},"b":3})", R"({"a":{"y":5,"z":6}})",
       R"({"a":{"x":1,"y":5,"z":6},"b":3})"},
      {R"({"a":[1,2,3]})", R"({"a":[9]})", R"({"a":[9]})"},
      {R"({"a":{"x":1}})", R"({"a":null})", R"({"a":null})"},
      {R"({"a":{"x":1}})", R"({"a":7})", R"({"a":7})"},
      {R"({"a":7})", R"({"a":{"x":1}})", R"({"a":{"x":1}})"},
      {R"({"a":1})", R"([1])", R"([1])"},
      {R"([1])", R"({"a":1})", R"({"a":1})"},
      {R"({"a":{"b":{"c":1,"d":2}}})", R"({"a":{"b":{"d":{"e":3}}}})",
       R"({"a":{"b":{"c":1,"d":{"e":3}}}})"},
      {R"({})", R"({})", R"({})"},
  };
  for (const auto& c : cases) {
    JsonValue target = tree(c.target);
    merge_json(target, tree(c.overlay));
    EXPECT_EQ(target, tree(c.merged)) << c.target << " + " << c.overlay;
  }
}

TEST(TweaksStore, DocumentsOverrideOnlyWhatTheyName) {
  LogCapture log;
  Tweaks danger = Tweaks::load_document(R"({"colors":{"danger":"#010203"}})");
  Tweaks expected;
  expected.colors.danger = Colour{1, 2, 3, 255};
  EXPECT_EQ(danger, expected);

  Tweaks order = Tweaks::load_document(R"({"order":{"settings":["Chat"]}})");
  EXPECT_EQ(order.order.settings, std::vector<SettingsCard>{SettingsCard::Chat});
  EXPECT_EQ(order.order.sidebar_nav, Order{}.sidebar_nav);

  // A palette given in part is completed by the defaults it is merged over.
  Tweaks light = Tweaks::load_document(R"({"light":{"bg":"#000000"}})");
  EXPECT_EQ(light.light.bg, (Colour{0, 0, 0, 255}));
  EXPECT_EQ(light.light.card, Palette::light_default().card);

  EXPECT_FALSE(Tweaks::load_document(R"({"logo":null})").logo);
  EXPECT_EQ(Tweaks::load_document(R"({"logo":"logo.png"})").logo, "logo.png");
  EXPECT_TRUE(log.lines().empty());

  // Documents that merge into something unreadable give the defaults without a word.
  for (const char* text : {R"({"text":null})", R"({"text":5})", R"({"text":{"body":null}})",
                           R"({"text":{"body":"big"},"colors":{"danger":"#010203"}})", "[]",
                           R"({"cards":{"margin":200}})"}) {
    EXPECT_EQ(Tweaks::load_document(text), Tweaks{}) << text;
  }
  EXPECT_TRUE(log.lines().empty());

  // Text that is not JSON: one warning, every value its default.
  EXPECT_EQ(Tweaks::load_document(R"({"colors":{"danger":"#010203"})"), Tweaks{});
  auto warnings = log.matching("WARN zorvik::gui::tweaks: ui-tweaks.json is not valid: ");
  EXPECT_EQ(warnings.size(), 1U);
  EXPECT_EQ(log.lines().size(), 1U);
}

TEST(TweaksStore, EightFirstCallersBuildOnce) {
  std::atomic<int> loads{0};
  TweaksCell cell([&] {
    ++loads;
    Tweaks t;
    t.text.body = 30.0F;
    return t;
  });
  constexpr int kCallers = 8;
  std::barrier start(kCallers);
  std::vector<std::shared_ptr<const Tweaks>> got(kCallers);
  std::vector<std::thread> threads;
  for (int i = 0; i < kCallers; ++i) {
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      got[static_cast<std::size_t>(i)] = cell.get();
    });
  }
  for (auto& t : threads)
    t.join();
  EXPECT_EQ(loads.load(), 1);
  for (const auto& g : got) {
    ASSERT_EQ(g, got[0]);
    EXPECT_EQ(g->text.body, 30.0F);
  }
  EXPECT_EQ(cell.get(), got[0]);
  EXPECT_EQ(loads.load(), 1);
}

TEST(TweaksStore, TextTable) {
  Tweaks doc;
  doc.texts = {{"Copy", "Copy ID"}, {"Send", "Send now"}};
  doc.icons = {{"ID", "\xEF\x80\x95"}};
  Tweaks chain;
  chain.icons = {{"b", "c"}, {"a", "b"}};
  Tweaks overlapping;
  overlapping.icons = {{"aa", "x"}};
  struct Case {
    const Tweaks& doc;
    const char* label;
    const char* text;
  };
  const Case cases[] = {
      {doc, "Copy", "Copy \xEF\x80\x95"},
      {doc, "Copy it", "Copy it"},
      {doc, "copy", "copy"},
      {doc, "Your ID", "Your \xEF\x80\x95"},
      {doc, "Send", "Send now"},
      {chain, "a", "c"},
      {chain, "banana", "ccncnc"},
      {overlapping, "aaa", "xa"},
      {Tweaks{}, "Anything {}", "Anything {}"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(tweaks::text(c.label, c.doc), c.text) << c.label;
  EXPECT_EQ(tweaks::text("Copy"), "Copy");
}

TEST(TweaksStore, FillPlaceholdersTable) {
  EXPECT_EQ(fill_placeholders("{} and {}", std::string("one")), "one and ");
  EXPECT_EQ(fill_placeholders("plain", 1, 2), "plain");
  EXPECT_EQ(fill_placeholders("ends in {}", 42), "ends in 42");
  EXPECT_EQ(fill_placeholders("v{}", "0.43.0"), "v0.43.0");
  EXPECT_EQ(fill_placeholders("{}{}{}", 1, 2), "12");
  EXPECT_EQ(fill_placeholders("{{}}", "x"), "{x}");
  EXPECT_EQ(fill_placeholders("{} of {}", 3, 4, 5), "3 of 4");
  EXPECT_EQ(fill_placeholders("{}", std::span<const std::string>()), "");
}

std::optional<std::string> as_text(const std::optional<std::vector<std::uint8_t>>& bytes) {
  if (!bytes) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

TEST(TweaksStore, ReadAssetTable) {
  zk::testsupport::TempDir assets;
  assets.write("logo.png", "from the folder");
  const fs::path absolute = assets.write("abs.bin", "absolute");
  const std::uint8_t inside[] = {'b', 'u', 'i', 'l', 't'};
  const BuiltinAsset builtin{"logo.png", inside};
  const BuiltinAsset other{"other.png", inside};

  LogCapture log;
  EXPECT_EQ(as_text(read_asset(std::nullopt, builtin, assets.path())), std::nullopt);
  EXPECT_EQ(as_text(read_asset("logo.png", builtin, assets.path())), "built");
  EXPECT_EQ(as_text(read_asset("logo.png", other, assets.path())), "from the folder");
  EXPECT_EQ(as_text(read_asset("logo.png", std::nullopt, assets.path())), "from the folder");
  EXPECT_EQ(as_text(read_asset(absolute.string(), builtin, "/nonexistent")), "absolute");
  EXPECT_EQ(as_text(read_asset("missing.png", std::nullopt, assets.path())), std::nullopt);
  // No assets folder: a relative name is not looked for where the program happens to run.
  {
    const fs::path was = fs::current_path();
    fs::current_path(assets.path());
    EXPECT_EQ(as_text(read_asset("logo.png", std::nullopt, "")), std::nullopt);
    EXPECT_EQ(as_text(read_asset("logo.png", builtin, "")), "built");
    fs::current_path(was);
  }
  EXPECT_TRUE(log.lines().empty());

  const std::string gone = (assets.path() / "gone.png").string();
  EXPECT_EQ(as_text(read_asset(gone, std::nullopt, assets.path())), std::nullopt);
  EXPECT_EQ(
      log.matching("WARN zorvik::gui::tweaks: cannot read " + gone + ": No such file or directory")
          .size(),
      1U);
  EXPECT_EQ(as_text(read_asset(assets.path().string(), std::nullopt, assets.path())), std::nullopt);
  EXPECT_EQ(log.matching("Is a directory").size(), 1U);
}

TEST(TweaksStore, AssetsFolderIsFoundFromTheExecutable) {
  zk::testsupport::TempDir root;
  const fs::path exe = root.path() / "bin" / "zorvik";
  fs::create_directories(exe.parent_path());
  EXPECT_EQ(find_ui_assets_folder(exe, "/build/assets/ui"), "/build/assets/ui");
  fs::create_directories(root.path() / "share" / "zorvik-support" / "ui");
  EXPECT_EQ(find_ui_assets_folder(exe, "/build/assets/ui"),
            root.path() / "share" / "zorvik-support" / "ui");
  fs::create_directories(root.path() / "bin" / "assets" / "ui");
  EXPECT_EQ(find_ui_assets_folder(exe, "/build/assets/ui"), root.path() / "bin" / "assets" / "ui");
  EXPECT_EQ(find_ui_assets_folder("", "/build/assets/ui"), "/build/assets/ui");
  // The folder fixed at build time is one that exists, or none.
  const fs::path folder = ui_assets_folder();
  EXPECT_TRUE(folder.empty() || fs::is_directory(folder)) << folder;
}

}  // namespace
}  // namespace zorvik::gui
