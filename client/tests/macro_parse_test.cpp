#include "zk/client/macros/macro_parse.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zk::client::macros {
namespace {

using proto::Key;
using Steps = std::vector<MacroStep>;
using Problems = std::vector<std::string>;

MacroStep tap(Key key, std::vector<Key> modifiers = {}) {
  return KeysStep{std::move(modifiers), key};
}
MacroStep shifted(Key key) {
  return tap(key, {Key::Shift});
}
MacroStep mods_only(std::vector<Key> modifiers) {
  return KeysStep{std::move(modifiers), std::nullopt};
}
MacroStep wait(std::uint64_t seconds, std::uint32_t nanos = 0) {
  return DelayStep{seconds, nanos};
}

std::string describe(const Steps& steps) {
  std::string out;
  for (const MacroStep& step : steps) {
    if (const auto* d = std::get_if<DelayStep>(&step)) {
      out += "wait " + std::to_string(d->seconds) + "s" + std::to_string(d->nanos) + "ns; ";
      continue;
    }
    const auto& k = std::get<KeysStep>(step);
    for (Key m : k.modifiers)
      out += std::to_string(int(m)) + "+";
    out += k.key ? std::to_string(int(*k.key)) : "-";
    out += "; ";
  }
  return out;
}

struct Case {
  std::string text;
  Steps steps;
  Problems problems;
};

TEST(ParseMacro, StepsAndProblemsOfEachForm) {
  const Case cases[] = {
      {"Hello, World!",
       {shifted(Key::H), tap(Key::E), tap(Key::L), tap(Key::L), tap(Key::O), tap(Key::Comma),
        tap(Key::Space), shifted(Key::W), tap(Key::O), tap(Key::R), tap(Key::L), tap(Key::D),
        shifted(Key::Num1)},
       {}},
      {"|||WIN+R|||notepad|||ENTER|||",
       {tap(Key::R, {Key::Meta}), tap(Key::N), tap(Key::O), tap(Key::T), tap(Key::E), tap(Key::P),
        tap(Key::A), tap(Key::D), tap(Key::Enter)},
       {}},
      {"|||win+r|||", {tap(Key::R, {Key::Meta})}, {}},
      {"|||WIN|||", {tap(Key::Meta)}, {}},
      {"|||super|||", {tap(Key::Meta)}, {}},
      {"|||WIN+WIN|||", {mods_only({Key::Meta, Key::Meta})}, {}},
      {"|||CTRL|||", {mods_only({Key::Control})}, {}},
      {"|||CTRL+SHIFT+ESC|||", {tap(Key::Escape, {Key::Control, Key::Shift})}, {}},
      {"|||ctrl+ctrl+c|||", {tap(Key::C, {Key::Control, Key::Control})}, {}},
      {"|||F1+F2|||", {tap(Key::F2)}, {}},
      {"|||+|||", {shifted(Key::Equals)}, {}},
      {"|||++|||", {shifted(Key::Equals)}, {}},
      {"|||CTRL++|||", {tap(Key::Equals, {Key::Control, Key::Shift})}, {}},
      {"|||SHIFT++|||", {tap(Key::Equals, {Key::Shift})}, {}},
      {"|||A+|||", {tap(Key::A)}, {}},
      {"|||A|||", {tap(Key::A)}, {}},
      {"|||!|||", {shifted(Key::Num1)}, {}},
      {"|||SHIFT+!|||", {tap(Key::Num1, {Key::Shift})}, {}},
      {"|||ALT+F4|||", {tap(Key::F4, {Key::Alt})}, {}},
      {"|||pgdn|||", {tap(Key::PageDown)}, {}},
      {"|||Print|||", {tap(Key::PrintScreen)}, {}},
      {"|||CTRL + C|||", {}, {"Unknown key command: CTRL + C"}},
      {"|||  delay=1.5  |||", {wait(1, 500'000'000)}, {}},
      {"|||DELAY=0.25|||", {wait(0, 250'000'000)}, {}},
      {"|||DELAY=9000|||", {wait(3600)}, {}},
      {"|||DELAY=|||", {}, {"Invalid delay value: DELAY="}},
      {"|||DELAY=abc|||", {}, {"Invalid delay value: DELAY=abc"}},
      {"|||Delay=0|||", {}, {"Invalid delay value: Delay=0"}},
      {"|||DELAY=-1|||", {}, {"Invalid delay value: DELAY=-1"}},
      {"|||DELAY=inf|||", {}, {"Invalid delay value: DELAY=inf"}},
      {"|||DELAY = 2|||", {}, {"Unknown key command: DELAY = 2"}},
      {"abc|||ENTER",
       {tap(Key::A), tap(Key::B), tap(Key::C), shifted(Key::Backslash), shifted(Key::Backslash),
        shifted(Key::Backslash), shifted(Key::E), shifted(Key::N), shifted(Key::T), shifted(Key::E),
        shifted(Key::R)},
       {}},
      {"|||      |||", {}, {}},
      {"||||||", {}, {}},
      {"|||||||", {shifted(Key::Backslash)}, {}},
      {"n\xC3\xA9"
       "e",
       {tap(Key::N), tap(Key::E)},
       {"[\xC3\xA9] cannot be typed: only ASCII characters are supported"}},
      {"\xC3\xA9|||F5|||\xC3\xBC",
       {tap(Key::F5)},
       {"[\xC3\xA9] cannot be typed: only ASCII characters are supported",
        "[\xC3\xBC] cannot be typed: only ASCII characters are supported"}},
      {"\xC3\xA9x\xC3\xA9\x01",
       {tap(Key::X)},
       {"[\xC3\xA9\xC3\xA9\x01] cannot be typed: only ASCII characters are supported"}},
      {"|||\xC3\x89|||", {}, {"Unknown key command: \xC3\x89"}},
      {"|||CTRL+\xC3\x89|||", {}, {"Unknown key command: CTRL+\xC3\x89"}},
      {"|||F13|||", {}, {"Unknown key command: F13"}},
      {"|||NUMPAD1|||", {}, {"Unknown key command: NUMPAD1"}},
      {"x|||BOGUS|||y", {tap(Key::X), tap(Key::Y)}, {"Unknown key command: BOGUS"}},
      {"a\r\nb\tc", {tap(Key::A), tap(Key::Enter), tap(Key::B), tap(Key::Tab), tap(Key::C)}, {}},
      // White space around a command is any Unicode space (here a no-break space).
      {"|||\xC2\xA0TAB\xC2\xA0|||", {tap(Key::Tab)}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const ParsedMacro parsed = parse_macro(c.text);
    EXPECT_EQ(describe(parsed.steps), describe(c.steps));
    EXPECT_TRUE(parsed.steps == c.steps);
    EXPECT_EQ(parsed.problems, c.problems);
  }
}

TEST(ParseMacro, DelayNumbersAreReadAsDecimalOnly) {
  struct Delay {
    std::string value;
    std::optional<DelayStep> step;
  };
  const Delay cases[] = {
      {"+2", DelayStep{2, 0}},
      {".5", DelayStep{0, 500'000'000}},
      {"5.", DelayStep{5, 0}},
      {"1e3", DelayStep{1000, 0}},
      {"1E-3", DelayStep{0, 1'000'000}},
      {"2.5e+1", DelayStep{25, 0}},
      {"9000", DelayStep{3600, 0}},
      {"3600.0000000004", DelayStep{3600, 0}},
      {"0.0000000014", DelayStep{0, 1}},
      {" 7 ", DelayStep{7, 0}},
      {"0x10", std::nullopt},
      {"nan", std::nullopt},
      {"-nan", std::nullopt},
      {"infinity", std::nullopt},
      {"1e400", std::nullopt},
      {"-0", std::nullopt},
      {"0", std::nullopt},
      {"1e", std::nullopt},
      {".", std::nullopt},
      {"+", std::nullopt},
      {"++1", std::nullopt},
      {"1.2.3", std::nullopt},
      {"1 s", std::nullopt},
      {"\xD9\xA1", std::nullopt},  // an Arabic-Indic one
  };
  for (const Delay& c : cases) {
    SCOPED_TRACE(c.value);
    const std::string command = "DELAY=" + c.value;
    const ParsedMacro parsed = parse_macro("|||" + command + "|||");
    if (c.step) {
      EXPECT_EQ(parsed.steps, Steps{*c.step});
      EXPECT_EQ(parsed.problems, Problems{});
    } else {
      EXPECT_EQ(parsed.steps, Steps{});
      EXPECT_EQ(parsed.problems,
                Problems{"Invalid delay value: " +
                         std::string(command.substr(0, command.find_last_not_of(' ') + 1))});
    }
  }
}

TEST(ParseMacro, EveryTypeableCharacterTypesOneKeyAndInvalidBytesAreNamed) {
  // Every printable ASCII character and tab and line feed give one step; nothing else is said.
  std::string all = "\t\n";
  for (char c = ' '; c <= '~'; ++c)
    all += c;
  const ParsedMacro parsed = parse_macro(all);
  EXPECT_EQ(parsed.problems, Problems{});
  // The three bars in the middle of the line are typed: there is only one marker.
  EXPECT_EQ(parsed.steps.size(), all.size());

  // A byte that is not UTF-8 is reported as the replacement character.
  const ParsedMacro bad = parse_macro("a\xFFz");
  EXPECT_EQ(bad.steps, (Steps{tap(Key::A), tap(Key::Z)}));
  EXPECT_EQ(bad.problems,
            Problems{"[\xEF\xBF\xBD] cannot be typed: only ASCII characters are supported"});
}

}  // namespace
}  // namespace zk::client::macros
