// The session window's chat pictures over a real controller session on loopback against the
// scripted host: pictures that arrive are kept, shown, opened and saved; the 📎 button sends a
// chosen file; an old host gets no pictures, only the reason.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "loopback_window.hpp"
#include "zk/media/png_encode.hpp"
#include "zk/testsupport/temp_dir.hpp"

namespace zorvik::gui::viewer {
namespace {

namespace tc = zk::proto::to_controller;
namespace th = zk::proto::to_host;

std::vector<std::uint8_t> grey_png(std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> pixels(std::size_t{w} * h * 4, 128);
  return *zk::media::encode_png(w, h, pixels);
}

std::vector<std::uint8_t> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class FakeDialogs final : public shell::FileDialogs {
 public:
  zk::Result<std::optional<std::filesystem::path>> open_file(const std::string& title,
                                                             const shell::FileFilter&) override {
    titles.push_back(title);
    return chosen;
  }
  zk::Result<std::optional<std::filesystem::path>> save_file(const std::string& title,
                                                             const std::string& proposed,
                                                             const shell::FileFilter& f) override {
    titles.push_back(title);
    proposals.push_back(proposed);
    filters.push_back(f);
    return chosen;
  }
  std::optional<std::filesystem::path> chosen;
  std::vector<std::string> titles, proposals;
  std::vector<shell::FileFilter> filters;
};

zk::net::secure::HostHandshakeConfig host_of(std::uint16_t protocol) {
  auto config = zk::client::testing::password_host();
  config.announced_version = zk::proto::VersionInfo{protocol, "0.38.0"};
  return config;
}

class ChatPicturesOverLoopback : public LoopbackWindowTest {
 protected:
  void SetUp() override {
    LoopbackWindowTest::SetUp();
    settings_->chat_history_folder = history_.path();
    customize_ = [this](ViewerContext& c) {
      c.dialogs = dialogs_;
      c.open_file = [this](const std::string& path) { opened_.push_back(path); };
    };
  }

  const ChatEntry* picture_entry(const SessionWindow& w) const {
    for (const auto& e : w.chat_entries())
      if (e.picture) return &e;
    return nullptr;
  }

  zk::testsupport::TempDir history_;
  zk::testsupport::TempDir files_;
  std::shared_ptr<FakeDialogs> dialogs_ = std::make_shared<FakeDialogs>();
  std::vector<std::string> opened_;
};

TEST_F(ChatPicturesOverLoopback, AReceivedPictureIsKeptShownOpenedAndSaved) {
  host(host_of(12));
  auto w = open();
  ASSERT_TRUE(connected(*w));
  const auto png = grey_png(300, 200);
  host().send(tc::ChatPicture{"../../plan\n.png", png});
  ASSERT_TRUE(frames_until(*w, [&] {
    const auto* e = picture_entry(*w);
    return e && e->picture->texture;
  }));
  EXPECT_EQ(w->unread_chat(), 1U);
  EXPECT_EQ(chimes_, 1);
  const ChatEntry& entry = *picture_entry(*w);
  EXPECT_FALSE(entry.mine);
  EXPECT_EQ(entry.picture->texture->texture.width, 300U);
  // Kept inside the transcript's own folder, whatever the name says.
  ASSERT_TRUE(entry.picture->path);
  const auto kept = std::filesystem::weakly_canonical(*entry.picture->path);
  EXPECT_TRUE(
      kept.string().starts_with(std::filesystem::weakly_canonical(history_.path()).string()))
      << kept;
  EXPECT_EQ(kept.parent_path().filename(), "images");
  EXPECT_EQ(read_file(kept), png);

  // Shown in the open chat; a click opens the kept file, "⬇ Save…" saves a copy.
  w->set_chat_open(true);
  frame(*w);
  frame(*w);
  click(*w, "../../plan\n.png");
  ASSERT_EQ(opened_.size(), 1U);
  EXPECT_EQ(std::filesystem::path(opened_[0]), *entry.picture->path);
  const auto target = files_.path() / "copy.png";
  dialogs_->chosen = target;
  click(*w, "⬇ Save…");
  ASSERT_EQ(dialogs_->proposals.size(), 1U);
  EXPECT_EQ(dialogs_->titles.back(), "Save the picture");
  EXPECT_EQ(dialogs_->filters.back().extensions, std::vector<std::string>{"png"});
  EXPECT_EQ(read_file(target), png);

  // A saved picture that has gone from its folder says so and the window goes on.
  std::filesystem::remove(*entry.picture->path);
  click(*w, "⬇ Save…");
  ASSERT_FALSE(w->notices().empty());
  EXPECT_TRUE(w->notices().back().text.starts_with("Cannot read " + entry.picture->path->string()))
      << w->notices().back().text;
  w->close();
}

TEST_F(ChatPicturesOverLoopback, BytesThatAreNoPictureStayTheirNameAndNothingIsLost) {
  host(host_of(12));
  auto w = open();
  ASSERT_TRUE(connected(*w));
  // A picture whose header reads well and whose pixels do not.
  auto broken = grey_png(32, 32);
  for (std::size_t i = 40; i + 12 < broken.size(); ++i)
    broken[i] = 0x55;
  host().send(tc::ChatPicture{"broken.png", broken});
  host().send(tc::Chat{"after it"});
  ASSERT_TRUE(frames_until(*w, [&] {
    const auto* e = picture_entry(*w);
    return e && e->picture->undecodable && w->chat_entries().size() == 2;
  }));
  EXPECT_EQ(w->chat_entries()[0].text, "broken.png");
  EXPECT_EQ(w->chat_entries()[1].text, "after it");
  // Kept as it came, all the same.
  ASSERT_TRUE(w->chat_entries()[0].picture->path);
  EXPECT_EQ(read_file(*w->chat_entries()[0].picture->path), broken);
  EXPECT_EQ(chimes_, 2);
  // With the chat sound off nothing rings.
  settings_->chat_sound = false;
  host().send(tc::Chat{"quiet"});
  ASSERT_TRUE(frames_until(*w, [&] { return w->chat_entries().size() == 3; }));
  EXPECT_EQ(chimes_, 2);
  w->close();
}

TEST_F(ChatPicturesOverLoopback, ThePaperclipSendsTheChosenFileAndShowsItAsOurs) {
  host(host_of(12));
  auto w = open();
  ASSERT_TRUE(connected(*w));
  w->set_chat_open(true);
  frame(*w);
  const auto png = grey_png(64, 64);
  const auto file = files_.path() / "Photo.PNG";
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  const auto clip = find(*w, "📎");
  ASSERT_TRUE(clip);
  EXPECT_EQ(clip->hover, "Send a picture (PNG or JPEG)");
  // Cancelling the dialog starts nothing.
  click(*w, "📎");
  EXPECT_FALSE(w->picture_job_running());
  dialogs_->chosen = file;
  click(*w, "📎");
  EXPECT_EQ(dialogs_->titles.back(), "Send a picture");
  ASSERT_TRUE(frames_until(*w, [&] { return !received_of<th::ChatPicture>().empty(); }));
  const auto sent = received_of<th::ChatPicture>()[0];
  EXPECT_EQ(sent.name, "Photo.PNG");
  EXPECT_EQ(sent.data, png);
  const ChatEntry* mine = picture_entry(*w);
  ASSERT_TRUE(mine);
  EXPECT_TRUE(mine->mine);
  EXPECT_FALSE(w->picture_job_running());
  // The screenshot button waits for a picture of the remote screen.
  frame(*w);
  EXPECT_TRUE(find(*w, "📷"));
  click(*w, "📷");
  EXPECT_FALSE(w->picture_job_running());
  w->close();
}

// The person types a line, then reaches for a picture: the one click that leaves the box is the
// click on the button.
TEST_F(ChatPicturesOverLoopback, WhileTheBoxIsBeingWrittenInOneClickOnAPictureButtonIsEnough) {
  host(host_of(12));
  auto w = open();
  ASSERT_TRUE(connected(*w));
  w->set_chat_open(true);
  frame(*w);
  frame(*w);
  const auto clip = find(*w, "📎");
  ASSERT_TRUE(clip);
  // The box lies below the buttons' row.
  const ImVec2 box(clip->interact.min_x + 40.0F, clip->interact.max_y + 24.0F);
  frame(*w, {}, box);
  frame(*w, {}, box, true);
  frame(*w, {}, box, false);
  ctx_.make_current();
  ImGui::GetIO().AddInputCharactersUTF8("half a line");
  frame(*w, {}, box);
  frame(*w, {}, box);
  ASSERT_EQ(w->chat_draft(), "half a line");

  const auto png = grey_png(16, 16);
  const auto file = files_.path() / "after-typing.png";
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  dialogs_->chosen = file;
  click(*w, "📎");
  EXPECT_EQ(dialogs_->titles, std::vector<std::string>{"Send a picture"});
  ASSERT_TRUE(frames_until(*w, [&] { return !received_of<th::ChatPicture>().empty(); }));
  // What was typed waits in the box.
  EXPECT_EQ(w->chat_draft(), "half a line");
  w->close();
}

TEST_F(ChatPicturesOverLoopback, AnOldHostGetsTextButNoPictures) {
  host(host_of(11));
  auto w = open();
  ASSERT_TRUE(connected(*w));
  w->set_chat_open(true);
  frame(*w);
  const auto clip = find(*w, "📎");
  ASSERT_TRUE(clip);
  EXPECT_EQ(clip->hover,
            "The remote computer's Zorvik is too old for pictures in chat: it needs 0.38 or later");
  dialogs_->chosen = files_.path() / "x.png";
  click(*w, "📎");
  EXPECT_TRUE(dialogs_->titles.empty());
  EXPECT_FALSE(w->picture_job_running());
  w->close();
}

}  // namespace
}  // namespace zorvik::gui::viewer
