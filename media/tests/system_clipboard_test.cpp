#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "zk/media/memory_clipboard.hpp"
#include "zk/media/png_decode.hpp"
#include "zk/media/png_encode.hpp"
#include "zk/media/system_clipboard.hpp"
#include "zk/testsupport/log_capture.hpp"

namespace zk::media {
namespace {

using proto::ClipboardContent;
using testsupport::LogCapture;
using Board = std::shared_ptr<MemoryClipboard>;

RgbaPicture small_picture() {
  return RgbaPicture{{255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0, 9, 8, 7, 6}, 2, 2};
}

std::vector<std::uint8_t> small_png() {
  const RgbaPicture p = small_picture();
  return *encode_png(p.width, p.height, p.pixels);
}

struct Fixture {
  Board board = std::make_shared<MemoryClipboard>();
  SystemClipboard clipboard() {
    return SystemClipboard(std::make_unique<MemoryClipboardLayer>(board));
  }
};

TEST(SystemClipboard, ReadTakesThePartsWorthTaking) {
  struct Case {
    std::string name;
    std::function<void(MemoryClipboard&)> set_up;
    std::optional<ClipboardContent> expected;
  };
  const std::vector<Case> cases = {
      {"formatted text of white space only, text a letter",
       [](MemoryClipboard& b) {
         b.text = "a";
         b.html = " \n\t\u00a0";
       },
       ClipboardContent{"a", std::nullopt, std::nullopt}},
      {"text of three spaces", [](MemoryClipboard& b) { b.text = "   "; },
       ClipboardContent{"   ", std::nullopt, std::nullopt}},
      {"an empty text", [](MemoryClipboard& b) { b.text = ""; }, std::nullopt},
      {"nothing readable", [](MemoryClipboard&) {}, std::nullopt},
      {"formatted text with its text",
       [](MemoryClipboard& b) {
         b.text = "bold";
         b.html = "<b>bold</b>";
       },
       ClipboardContent{"bold", "<b>bold</b>", std::nullopt}},
      {"formatted text alone", [](MemoryClipboard& b) { b.html = "<i>x</i>"; },
       ClipboardContent{std::nullopt, "<i>x</i>", std::nullopt}},
      {"a picture becomes PNG", [](MemoryClipboard& b) { b.picture = small_picture(); },
       ClipboardContent{std::nullopt, std::nullopt, small_png()}},
      {"parts that fail to read are left out",
       [](MemoryClipboard& b) {
         b.text = "t";
         b.html = "<p>h</p>";
         b.picture = small_picture();
         b.get_html_failure = "another program keeps the clipboard open";
         b.get_picture_failure = "another program keeps the clipboard open";
       },
       ClipboardContent{"t", std::nullopt, std::nullopt}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    c.set_up(*f.board);
    SystemClipboard clipboard = f.clipboard();
    EXPECT_EQ(clipboard.read(), c.expected);
  }
}

TEST(SystemClipboard, APictureThatCannotBeEncodedIsLoggedAndDropped) {
  LogCapture log;
  Fixture f;
  f.board->text = "caption";
  f.board->html = "<p>caption</p>";
  f.board->picture = RgbaPicture{{}, 0, 0};  // encode_png refuses an empty picture
  SystemClipboard clipboard = f.clipboard();
  EXPECT_EQ(clipboard.read(), (ClipboardContent{"caption", "<p>caption</p>", std::nullopt}));
  const auto lines =
      log.matching("the picture on the clipboard could not be encoded: an empty picture");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("zk_media::clipboard"), std::string::npos);
  EXPECT_NE(lines[0].find("DEBUG"), std::string::npos);
}

TEST(SystemClipboard, WritePutsTheRichestPartItMayAndRemembersItsText) {
  struct Case {
    std::string name;
    ClipboardContent content;
    MemoryClipboard expected;  // its text, html and picture
    std::optional<std::string> last_text;
  };
  const std::vector<Case> cases = {
      {"formatted text, text and picture: the formatted text with its text",
       {"plain", "<b>rich</b>", small_png()},
       {.text = "plain", .html = "<b>rich</b>"},
       "plain"},
      {"formatted text alone",
       {std::nullopt, "<b>rich</b>", std::nullopt},
       {.html = "<b>rich</b>"},
       std::nullopt},
      {"text and picture: only the text",
       {"plain", std::nullopt, small_png()},
       {.text = "plain"},
       "plain"},
      {"a picture",
       {std::nullopt, std::nullopt, small_png()},
       {.picture = small_picture()},
       std::nullopt},
      {"an empty content empties the clipboard", {}, {}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.board->text = "before";
    f.board->html = "<p>before</p>";
    SystemClipboard clipboard = f.clipboard();
    ASSERT_TRUE(clipboard.write(c.content));
    EXPECT_EQ(f.board->text, c.expected.text);
    EXPECT_EQ(f.board->html, c.expected.html);
    EXPECT_EQ(f.board->picture.has_value(), c.expected.picture.has_value());
    if (c.expected.picture && f.board->picture) {
      EXPECT_EQ(f.board->picture->pixels, c.expected.picture->pixels);
      EXPECT_EQ(f.board->picture->width, 2u);
    }
    EXPECT_FALSE(clipboard_changed_since(clipboard)) << "our own write is no change";
    // The last text shows in what text_if_changed reports next.
    f.board->text = "before";
    EXPECT_EQ(clipboard.text_if_changed(), c.last_text == std::optional<std::string>("before")
                                               ? std::nullopt
                                               : std::optional<std::string>("before"));
  }
}

TEST(SystemClipboard, FailedWritesSayWhatFailedAndRememberNothing) {
  struct Case {
    std::string name;
    ClipboardContent content;
    std::function<void(MemoryClipboard&)> fault;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"formatted text",
       {"t", "<b>t</b>", std::nullopt},
       [](MemoryClipboard& b) { b.put_failure = "the clipboard is busy"; },
       "formatted text: the clipboard is busy"},
      {"text",
       {"t", std::nullopt, std::nullopt},
       [](MemoryClipboard& b) { b.put_failure = "the clipboard is busy"; },
       "text: the clipboard is busy"},
      {"picture",
       {std::nullopt, std::nullopt, small_png()},
       [](MemoryClipboard& b) { b.put_failure = "the clipboard is busy"; },
       "picture: the clipboard is busy"},
      {"emptying",
       {},
       [](MemoryClipboard& b) { b.clear_failure = "the clipboard is busy"; },
       "emptying it: the clipboard is busy"},
      {"not a PNG",
       {std::nullopt, std::nullopt,
        std::vector<std::uint8_t>{'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0}},
       [](MemoryClipboard&) {},
       "not a PNG picture: Not a PNG file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.board->text = "kept";
    SystemClipboard clipboard = f.clipboard();
    c.fault(*f.board);
    f.board->copy_from_elsewhere("elsewhere");
    auto written = clipboard.write(c.content);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().chained_text(), c.text);
    EXPECT_EQ(f.board->text, "elsewhere") << "the clipboard is left as it was";
    EXPECT_TRUE(clipboard_changed_since(clipboard)) << "the number was not stored";
    EXPECT_EQ(clipboard.text_if_changed(), "elsewhere") << "the last text was not replaced";
  }
}

TEST(SystemClipboard, ReadNeverMixesTwoContents) {
  // Another program puts a picture on the clipboard while its text and formatted text are read.
  Fixture f;
  f.board->text = "old";
  f.board->html = "<b>old</b>";
  SystemClipboard clipboard = f.clipboard();
  int reads = 0;
  f.board->after_html_read = [&](MemoryClipboard& b) {
    if (++reads > 1) return;
    b.text.reset();
    b.html.reset();
    b.picture = small_picture();
    ++b.sequence;
  };
  EXPECT_EQ(clipboard.read(), (ClipboardContent{std::nullopt, std::nullopt, small_png()}));
  EXPECT_EQ(reads, 2);
  EXPECT_FALSE(clipboard_changed_since(clipboard)) << "the picture was seen by the read";

  // A clipboard that changes during every read is read a few times, then taken as it stands.
  f.board->text = "busy";
  f.board->after_html_read = [&](MemoryClipboard& b) {
    ++reads;
    ++b.sequence;
  };
  reads = 0;
  EXPECT_EQ(clipboard.read(), (ClipboardContent{"busy", std::nullopt, small_png()}));
  EXPECT_EQ(reads, 3);
}

TEST(SystemClipboard, OversizedPicturesAreRefusedBeforeTheyReachTheClipboard) {
  Fixture f;
  SystemClipboard clipboard = f.clipboard();
  // A few hundred bytes claiming 60000 x 60000 pixels.
  std::vector<std::uint8_t> png = small_png();
  png[16] = 0, png[17] = 0, png[18] = 0xea, png[19] = 0x60;  // width 60000
  png[20] = 0, png[21] = 0, png[22] = 0xea, png[23] = 0x60;  // height 60000
  auto written = clipboard.write({std::nullopt, std::nullopt, png});
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().chained_text(), "the picture is too large");
  EXPECT_EQ(f.board->puts, 0);
}

TEST(SystemClipboard, ClearForgetsTheLastTextAndFailsWithTheLayersError) {
  Fixture f;
  f.board->text = "x";
  SystemClipboard clipboard = f.clipboard();
  ASSERT_TRUE(clipboard.clear());
  EXPECT_FALSE(f.board->text);
  EXPECT_FALSE(clipboard_changed_since(clipboard));
  f.board->text = "x";
  EXPECT_EQ(clipboard.text_if_changed(), "x") << "x was forgotten";

  f.board->clear_failure = "the clipboard is busy";
  auto cleared = clipboard.clear();
  ASSERT_FALSE(cleared);
  EXPECT_EQ(cleared.error().chained_text(), "the clipboard is busy");
  EXPECT_EQ(clipboard.text_if_changed(), std::nullopt) << "x is still the last text";
}

TEST(SystemClipboard, ChangesOfOtherProgramsShowOnceAndOwnOperationsNever) {
  Fixture f;
  f.board->text = "at start";
  SystemClipboard clipboard = f.clipboard();
  EXPECT_FALSE(clipboard_changed_since(clipboard)) << "what was there at the start";
  EXPECT_EQ(clipboard.text_if_changed(), std::nullopt);

  f.board->copy_from_elsewhere("copied");
  EXPECT_TRUE(clipboard_changed_since(clipboard));
  EXPECT_FALSE(clipboard_changed_since(clipboard)) << "once";

  const std::vector<std::pair<std::string, std::function<void()>>> own = {
      {"write",
       [&] {
         ASSERT_TRUE(clipboard.write({"w", std::nullopt, std::nullopt}));
       }},
      {"set_text", [&] { clipboard.set_text("s"); }},
      {"clear", [&] { ASSERT_TRUE(clipboard.clear()); }},
      {"read after a foreign change",
       [&] {
         f.board->copy_from_elsewhere("r");
         clipboard.read();
       }},
  };
  for (const auto& [name, operation] : own) {
    SCOPED_TRACE(name);
    operation();
    EXPECT_FALSE(clipboard_changed_since(clipboard));
  }
}

TEST(SystemClipboard, TextIfChangedReportsEachNewTextOnce) {
  Fixture f;
  SystemClipboard clipboard = f.clipboard();
  EXPECT_EQ(clipboard.text_if_changed(), std::nullopt) << "no text at all";
  f.board->copy_from_elsewhere("one");
  EXPECT_EQ(clipboard.text_if_changed(), "one");
  EXPECT_EQ(clipboard.text_if_changed(), std::nullopt);
  f.board->copy_from_elsewhere("one more");
  EXPECT_EQ(clipboard.text_if_changed(), "one more") << "a longer text differs";
  f.board->copy_from_elsewhere("one");
  EXPECT_EQ(clipboard.text_if_changed(), "one") << "a shorter text differs";
  // Our own text is not reported, and the check leaves the sequence number alone.
  clipboard.set_text("ours");
  EXPECT_EQ(clipboard.text_if_changed(), std::nullopt);
  f.board->copy_from_elsewhere("");
  EXPECT_EQ(clipboard.text_if_changed(), std::nullopt) << "an empty text is never reported";
  EXPECT_TRUE(clipboard_changed_since(clipboard));
  f.board->copy_from_elsewhere("ours");
  EXPECT_EQ(clipboard.text_if_changed(), std::nullopt) << "the empty text did not replace it";
}

TEST(SystemClipboard, AFailedSetTextIsStillRemembered) {
  LogCapture log;
  Fixture f;
  f.board->text = "old";
  SystemClipboard clipboard = f.clipboard();
  f.board->put_failure = "the clipboard is busy";
  f.board->copy_from_elsewhere("foreign");
  clipboard.set_text("foreign");
  EXPECT_EQ(log.matching("clipboard set failed: the clipboard is busy").size(), 1u);
  EXPECT_EQ(clipboard.text_if_changed(), std::nullopt) << "the text was remembered";
  EXPECT_FALSE(clipboard_changed_since(clipboard)) << "and so was the sequence number";
}

TEST(SystemClipboard, WithoutALayerThereIsNoClipboard) {
  SystemClipboard clipboard(nullptr);
  EXPECT_FALSE(clipboard.present());
  EXPECT_EQ(clipboard.read(), std::nullopt);
  auto written = clipboard.write({"t", std::nullopt, std::nullopt});
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().chained_text(), "there is no clipboard here");
  auto cleared = clipboard.clear();
  ASSERT_FALSE(cleared);
  EXPECT_EQ(cleared.error().chained_text(), "there is no clipboard here");
  clipboard.set_text("remembered");
  EXPECT_EQ(clipboard.text_if_changed(), std::nullopt);
  EXPECT_FALSE(clipboard_changed_since(clipboard));
}

TEST(SystemClipboard, WithoutADisplayThereIsNoClipboard) {
  const char* display = std::getenv("DISPLAY");
  const std::optional<std::string> saved =
      display ? std::optional<std::string>(display) : std::nullopt;
  unsetenv("DISPLAY");
  SystemClipboard clipboard = SystemClipboard::open();
  if (saved) setenv("DISPLAY", saved->c_str(), 1);
  EXPECT_FALSE(clipboard.present());
  auto written = clipboard.write({"t", std::nullopt, std::nullopt});
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().chained_text(), "there is no clipboard here");
}

}  // namespace
}  // namespace zk::media
