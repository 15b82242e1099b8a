// The zenity dialogs against a stand-in program that records its arguments and answers as the
// test scripts it.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "zk/testsupport/temp_dir.hpp"
#include "zorvik/gui/shell/file_dialogs.hpp"

namespace zorvik::gui::shell {
namespace {

class ZenityDialogsTest : public ::testing::Test {
 protected:
  // A program that writes its arguments one a line, prints `answer` and exits with `code`.
  std::string program(const std::string& answer, int code) {
    const auto args = dir_.path() / "args";
    const auto out = dir_.write("answer", answer);
    return dir_
        .write("zenity",
               "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + args.string() +
                   "'\ncat '" + out.string() + "'\nexit " + std::to_string(code) + "\n",
               0755)
        .string();
  }
  std::vector<std::string> arguments() const {
    std::ifstream in(dir_.path() / "args");
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);)
      out.push_back(line);
    return out;
  }

  zk::testsupport::TempDir dir_;
};

TEST_F(ZenityDialogsTest, TheAnswerIsThePathACancelIsNoneAndAFailureSaysSo) {
  struct Case {
    std::string name, answer;
    int code;
    std::optional<std::string> path;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"a path with spaces", "/tmp/a b ☃.png\n", 0, "/tmp/a b ☃.png", ""},
      {"no line feed", "/tmp/x.jpg", 0, "/tmp/x.jpg", ""},
      {"cancelled", "", 1, std::nullopt, ""},
      {"nothing chosen", "\n", 0, std::nullopt, ""},
      {"broken", "", 5, std::nullopt, "the file dialog failed (exit code 5)"},
  };
  for (const auto& c : cases) {
    auto dialogs = zenity_file_dialogs(program(c.answer, c.code));
    auto chosen = dialogs->open_file("Send a picture", {"Pictures", {"png", "jpg", "jpeg"}});
    if (!c.error.empty()) {
      ASSERT_FALSE(chosen) << c.name;
      EXPECT_EQ(chosen.error().short_text(), c.error) << c.name;
      continue;
    }
    ASSERT_TRUE(chosen) << c.name << ": " << chosen.error().chained_text();
    EXPECT_EQ(chosen->has_value(), c.path.has_value()) << c.name;
    if (c.path && *chosen) {
      EXPECT_EQ(**chosen, *c.path) << c.name;
    }
  }
  EXPECT_EQ(arguments(),
            (std::vector<std::string>{"--file-selection", "--modal", "--title=Send a picture",
                                      "--file-filter=Pictures | *.png *.jpg *.jpeg"}));
}

TEST_F(ZenityDialogsTest, SavingOffersOnlyTheNameOfWhatTheOtherSideSent) {
  auto dialogs = zenity_file_dialogs(program("/home/me/x.png\n", 0));
  auto chosen = dialogs->save_file("Save the picture", "../../.ssh/x.png", {"Picture", {"png"}});
  ASSERT_TRUE(chosen);
  EXPECT_EQ(**chosen, "/home/me/x.png");
  EXPECT_EQ(arguments(),
            (std::vector<std::string>{"--file-selection", "--save", "--confirm-overwrite",
                                      "--modal", "--title=Save the picture", "--filename=x.png",
                                      "--file-filter=Picture | *.png"}));
}

TEST_F(ZenityDialogsTest, AMissingProgramIsAnError) {
  auto dialogs = zenity_file_dialogs((dir_.path() / "no-such-zenity").string());
  auto chosen = dialogs->open_file("Send a picture", {"Pictures", {"png"}});
  ASSERT_FALSE(chosen);
  EXPECT_NE(chosen.error().chained_text().find("cannot start"), std::string::npos)
      << chosen.error().chained_text();
}

}  // namespace
}  // namespace zorvik::gui::shell
