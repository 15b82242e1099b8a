// The Macros window drawn without a display: its list and editor driven by pointer clicks and
// typed text, and its import and export through dialogs that answer with a given path.
#include <gtest/gtest.h>

#include <imgui.h>

#include <cfloat>
#include <fstream>
#include <sstream>

#include "zk/testsupport/temp_dir.hpp"
#include "zorvik/gui/macros/macros_window.hpp"
#include "zorvik/gui/tweaks_lookup.hpp"
#include "zorvik/gui/widgets/widget_record.hpp"
#include "zorvik/host/settings/macro_file.hpp"

namespace zorvik::gui::macros {
namespace {

std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Dialogs that answer with a given path, or as cancelled; they note what they were asked.
class ScriptedDialogs final : public shell::FileDialogs {
 public:
  zk::Result<std::optional<std::filesystem::path>> open_file(
      const std::string& title, const shell::FileFilter& filter) override {
    asked.push_back(title + " " + filter.name + " " + filter.extensions.at(0));
    return open_answer;
  }
  zk::Result<std::optional<std::filesystem::path>> save_file(
      const std::string& title, const std::string& proposed,
      const shell::FileFilter& filter) override {
    asked.push_back(title + " " + proposed + " " + filter.name + " " + filter.extensions.at(0));
    return save_answer;
  }
  std::optional<std::filesystem::path> open_answer, save_answer;
  std::vector<std::string> asked;
};

class MacrosWindowTest : public ::testing::Test {
 protected:
  MacrosWindowTest() { frame(); }

  void frame(ImVec2 pointer = ImVec2(-FLT_MAX, -FLT_MAX), bool down = false) {
    ctx_.make_current();
    ImGui::GetIO().MousePos = pointer;
    ImGui::GetIO().MouseDown[0] = down;
    ctx_.begin_frame(ImVec2(1280, 800), 1.0F / 60.0F);
    widgets::FrameRecord record;
    ImGui::SetNextWindowPos(ImVec2(10, 10));
    ImGui::SetNextWindowSize(ImVec2(460, 700));
    ImGui::Begin("Macros", nullptr, ImGuiWindowFlags_NoSavedSettings);
    run_request_.reset();
    macros_window(ctx_, state_,
                  MacrosWindowFrame{can_run_, &macros_, &changed_, &run_request_, &dialogs_});
    ImGui::End();
    ctx_.end_frame();
    widgets_ = record.take();
    if (run_request_) runs_.push_back(*run_request_);
  }

  std::vector<widgets::WidgetRecord> find(const std::string& label) const {
    std::vector<widgets::WidgetRecord> out;
    for (const auto& w : widgets_)
      if (w.label == label) out.push_back(w);
    return out;
  }
  bool shows(const std::string& label) const { return !find(label).empty(); }

  std::vector<widgets::WidgetRecord> fields(const std::string& label) const {
    std::vector<widgets::WidgetRecord> out;
    for (const auto& w : widgets_)
      if (w.label == label && w.kind == "field") out.push_back(w);
    return out;
  }

  void click(const std::string& label, std::size_t nth = 0) { click_on(find(label), label, nth); }

  void click_on(const std::vector<widgets::WidgetRecord>& found, const std::string& label,
                std::size_t nth) {
    ASSERT_GT(found.size(), nth) << "no widget \"" << label << "\" " << nth;
    const auto& box = found[nth].interact;
    const ImVec2 mid((box.min_x + box.max_x) / 2, (box.min_y + box.max_y) / 2);
    frame(mid, true);
    frame(mid, false);
    frame();
  }

  // Clicks into a box and types the text into it, then clicks outside.
  void type_into(const std::string& box, const std::string& text) {
    click_on(fields(box), box, 0);
    ImGui::GetIO().AddInputCharactersUTF8(text.c_str());
    frame();
    frame(ImVec2(1200, 780), true);
    frame(ImVec2(1200, 780), false);
  }

  std::string value_of(const std::string& box) const {
    const auto found = fields(box);
    return found.empty() ? "?" : found[0].value;
  }

  shell::GuiContext ctx_;
  MacrosWindowState state_;
  std::vector<MacroDef> macros_;
  bool changed_ = false;
  bool can_run_ = true;
  std::optional<std::string> run_request_;
  std::vector<std::string> runs_;
  ScriptedDialogs dialogs_;
  std::optional<std::filesystem::path>& open_answer_ = dialogs_.open_answer;
  std::optional<std::filesystem::path>& save_answer_ = dialogs_.save_answer;
  std::vector<widgets::WidgetRecord> widgets_;
  zk::testsupport::TempDir dir_;
};

TEST_F(MacrosWindowTest, AnEmptyListOffersAddingAndImportingOnly) {
  const auto hint =
      find("No macros saved. Create a macro to send text and key combinations with one click.");
  ASSERT_EQ(hint.size(), 1U);
  // Wider than the window on one line, it wraps inside it.
  EXPECT_LE(hint[0].rect.max_x, 10.0F + 460.0F);
  EXPECT_GT(hint[0].rect.max_y - hint[0].rect.min_y, 1.5F * ImGui::GetTextLineHeight());
  ASSERT_TRUE(shows("Export…"));
  EXPECT_FALSE(find("Export…")[0].enabled);
  EXPECT_TRUE(find("Add macro")[0].enabled);
  EXPECT_TRUE(find("Import…")[0].enabled);
}

TEST_F(MacrosWindowTest, TheEditorKeepsThirtyCharactersAndRefusesBlankFields) {
  click("Add macro");
  ASSERT_TRUE(state_.editor_open);
  EXPECT_TRUE(shows("Add macro"));
  EXPECT_TRUE(shows("0/30"));

  // Thirty-one characters, two bytes each: thirty stay.
  std::string long_name;
  for (int i = 0; i < 31; ++i)
    long_name += "\xC3\xBC";
  type_into("Name", long_name);
  EXPECT_EQ(state_.name, long_name.substr(0, 60));
  EXPECT_TRUE(shows("30/30"));

  struct Refusal {
    std::string name, message, error;
  };
  const Refusal refusals[] = {
      {"   ", "x", "Name is required"},
      {"Deploy", " \n ", "Macro message cannot be empty"},
  };
  for (const Refusal& r : refusals) {
    state_.name = r.name;
    state_.message = r.message;
    frame();
    click("Save");
    EXPECT_EQ(state_.error, r.error);
    EXPECT_TRUE(shows(r.error));
    EXPECT_TRUE(state_.editor_open);
    EXPECT_TRUE(macros_.empty());
    EXPECT_FALSE(changed_);
  }

  state_.name.clear();
  state_.message.clear();
  frame();
  type_into("Name", "  Deploy  ");
  type_into("Message", "  x  |||BOGUS|||");
  EXPECT_EQ(value_of("Message"), "  x  |||BOGUS|||");
  // The problem shows while the text is there, in the danger colour, and does not stop saving.
  ASSERT_TRUE(shows("Unknown key command: BOGUS"));
  EXPECT_EQ(find("Unknown key command: BOGUS")[0].text_colour,
            shell::to_imgui_colour(tweaks::current()->colors.danger));
  click("Save");
  ASSERT_EQ(macros_.size(), 1u);
  EXPECT_EQ(macros_[0].name, "Deploy");
  EXPECT_EQ(macros_[0].message, "  x  |||BOGUS|||");
  EXPECT_FALSE(macros_[0].id.empty());
  EXPECT_TRUE(changed_);
  EXPECT_FALSE(state_.editor_open);
  EXPECT_FALSE(state_.error);
}

TEST_F(MacrosWindowTest, RowsRunEditAndDelete) {
  macros_ = {{"1", "Hello", "a\nb"}, {"2", "Long", std::string(70, 'z')}};
  frame();
  EXPECT_TRUE(shows("a \xE2\x8F\x8E b"));
  EXPECT_TRUE(shows(std::string(60, 'z')));

  click("Run", 1);
  EXPECT_EQ(runs_, std::vector<std::string>{std::string(70, 'z')});
  can_run_ = false;
  frame();
  EXPECT_FALSE(find("Run")[0].enabled);
  click("Run", 0);
  EXPECT_EQ(runs_.size(), 1u);

  click("Edit", 1);
  ASSERT_TRUE(state_.editor_open);
  EXPECT_TRUE(shows("Edit macro"));
  EXPECT_EQ(value_of("Name"), "Long");
  click("Cancel");
  EXPECT_FALSE(state_.editor_open);
  EXPECT_EQ(macros_.size(), 2u);

  click("Delete", 0);
  ASSERT_EQ(macros_.size(), 1u);
  EXPECT_EQ(macros_[0].id, "2");
  EXPECT_TRUE(changed_);
}

TEST_F(MacrosWindowTest, AnEditLandsOnItsOwnMacroWhateverOtherWindowsDid) {
  struct Case {
    const char* what;
    std::size_t edited;
    // What another window does to the list meanwhile.
    std::function<void(std::vector<MacroDef>&)> meanwhile;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"nothing", 1, [](auto&) {}, {"a", "B!", "c"}},
      {"an earlier one deleted", 1, [](auto& m) { m.erase(m.begin()); }, {"B!", "c"}},
      {"the edited one deleted", 1, [](auto& m) { m.erase(m.begin() + 1); }, {"a", "c", "B!"}},
      {"the last one edited, then deleted", 2, [](auto& m) { m.pop_back(); }, {"a", "b", "B!"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    macros_ = {{"1", "a", "x"}, {"2", "b", "y"}, {"3", "c", "z"}};
    frame();
    click("Edit", c.edited);
    c.meanwhile(macros_);
    state_.name = "B!";
    frame();
    click("Save");
    std::vector<std::string> names;
    for (const auto& m : macros_)
      names.push_back(m.name);
    EXPECT_EQ(names, c.names);
  }
}

TEST_F(MacrosWindowTest, ExportThenImportGivesTheSameFileAndAddsNothing) {
  macros_ = {{"1717243200000", "Deploy", "  x  "}};
  frame();
  save_answer_ = dir_.path() / "zorvik_macros.json";
  click("Export…");
  EXPECT_EQ(state_.status, "Exported to " + save_answer_->string());
  EXPECT_TRUE(shows(*state_.status));
  const std::string file = read_all(*save_answer_);
  EXPECT_EQ(file,
            "[\n  {\n    \"id\": \"1717243200000\",\n    \"name\": \"Deploy\",\n"
            "    \"message\": \"  x  \"\n  }\n]");

  changed_ = false;
  open_answer_ = save_answer_;
  click("Import…");
  EXPECT_EQ(state_.status, "Imported 1 macro(s)");
  EXPECT_EQ(macros_.size(), 1u);
  EXPECT_TRUE(changed_);

  // Exported again, the imported list gives the file it came from, byte for byte.
  const auto second = dir_.path() / "again.json";
  save_answer_ = second;
  click("Export…");
  EXPECT_EQ(read_all(second), file);

  EXPECT_EQ(dialogs_.asked,
            (std::vector<std::string>{"Export macros zorvik_macros.json JSON json",
                                      "Import macros JSON json",
                                      "Export macros zorvik_macros.json JSON json"}));
  // Cancelled dialogs do nothing.
  state_.status.reset();
  open_answer_.reset();
  save_answer_.reset();
  click("Import…");
  click("Export…");
  EXPECT_FALSE(state_.status);
}

TEST_F(MacrosWindowTest, ImportAddsWhatTheListLacksInFileOrder) {
  macros_ = {{"1", "a", "x"}};
  open_answer_ = dir_.write(
      "in.json", R"([{"id":"1","name":"a","message":"other"},{"id":"2","name":"b","message":"1"},)"
                 R"({"id":"2","name":"b","message":"2"},{"id":"1","name":"c","message":"3"}])");
  frame();
  click("Import…");
  EXPECT_EQ(state_.status, "Imported 4 macro(s)");
  const std::vector<MacroDef> want = {{"1", "a", "x"}, {"2", "b", "1"}, {"1", "c", "3"}};
  EXPECT_EQ(macros_, want);
}

TEST_F(MacrosWindowTest, AFaultyFileChangesNeitherTheListNorTheFile) {
  struct Case {
    const char* what;
    std::string text;
    std::string status;
  };
  const Case cases[] = {
      {"an object", R"({"id":"1","name":"a","message":"b"})",
       "Invalid macro file: invalid type: map, expected a sequence at line 1 column 0"},
      {"a missing key", R"([{"id":"1","name":"a"}])",
       "Invalid macro file: missing field `message` at line 1 column 22"},
      {"a key twice", R"([{"id":"1","name":"a","name":"b","message":"c"}])",
       "Invalid macro file: duplicate field `name` at line 1 column 29"},
      {"a number for a name", R"([{"id":"1","name":5,"message":"c"}])",
       "Invalid macro file: invalid type: integer `5`, expected a string at line 1 column 19"},
      {"invalid UTF-8", "[{\"id\":\"1\",\"name\":\"\xC3\",\"message\":\"c\"}]",
       "stream did not contain valid UTF-8"},
      {"an empty name",
       R"([{"id":"2","name":"x","message":"c"},{"id":"1","name":"","message":"c"}])",
       "Invalid macro file: a macro is missing its name or message"},
      {"an empty file", "", "Invalid macro file: EOF while parsing a value at line 1 column 0"},
  };
  const std::vector<MacroDef> before = {{"9", "keep", "me"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    macros_ = before;
    changed_ = false;
    open_answer_ = dir_.write("bad.json", c.text);
    frame();
    click("Import…");
    EXPECT_EQ(state_.status, c.status);
    EXPECT_TRUE(shows(c.status));
    EXPECT_EQ(macros_, before);
    EXPECT_FALSE(changed_);
    EXPECT_EQ(read_all(*open_answer_), c.text);
  }
}

TEST(MacroPreview, CutsByCharactersAndMarksLineFeeds) {
  EXPECT_EQ(macro_preview("a\nb"), "a \xE2\x8F\x8E b");
  EXPECT_EQ(macro_preview(std::string(59, 'x') + "\xC3\xA9"
                                                 "yz"),
            std::string(59, 'x') + "\xC3\xA9");
  EXPECT_EQ(character_count("\xC3\xA9\xE2\x98\x83x"), 3u);
  EXPECT_EQ(first_characters("\xC3\xA9\xE2\x98\x83x", 2), "\xC3\xA9\xE2\x98\x83");
}

}  // namespace
}  // namespace zorvik::gui::macros
