#include "zorvik/gui/chat/chat_pictures.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <thread>

#include <fmt/format.h>
#include <imgui.h>

#include "zk/base/thread_name.hpp"
#include "zk/base/unique_fd.hpp"
#include "zk/client/chat_picture_prepare.hpp"
#include "zk/media/picture_decode.hpp"
#include "zorvik/gui/tweaks_lookup.hpp"
#include "zorvik/gui/widgets/menu_widgets.hpp"
#include "zorvik/gui/widgets/widget_record.hpp"
#include "zorvik/host/chat/private_folder.hpp"

namespace zorvik::gui::chat {

ChatPictureTexture picture_texture(shell::GuiContext& ctx, std::uint64_t key,
                                   const std::string& name, const zk::media::RgbaPicture& fitted) {
  return {ctx.load_texture(fmt::format("chat-picture-{}-{}", key, name), fitted, true)};
}

std::optional<PictureAction> chat_picture_widget(shell::GuiContext& ctx,
                                                 const ChatPictureTexture& picture,
                                                 const std::string& name) {
  const float w = static_cast<float>(picture.texture.width);
  const float h = static_cast<float>(picture.texture.height);
  const float scale = std::min(ImGui::GetContentRegionAvail().x, w) / std::max(w, 1.0F);
  std::optional<PictureAction> action;
  ImGui::PushID(picture.texture.id);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::InvisibleButton("picture", ImVec2(std::max(w * scale, 1.0F), std::max(h * scale, 1.0F)));
  ImGui::GetWindowDrawList()->AddImage(picture.texture.id, at, ImGui::GetItemRectMax());
  const std::string hover = fill_placeholders(tweaks::text("{} — click to open it"), name);
  widgets::record_last_item("picture", name, {}, false, hover);
  if (ImGui::IsItemHovered()) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    widgets::tooltip(hover);
  }
  if (ImGui::IsItemClicked(ImGuiMouseButton_Left)) action = PictureAction::Open;
  if (widgets::button(ctx, tweaks::text("⬇ Save…"), tweaks::text("Save a copy of this picture")))
    action = PictureAction::Save;
  ImGui::PopID();
  return action;
}

zk::Status write_file_replacing(const std::filesystem::path& path,
                                std::span<const std::uint8_t> bytes) {
  const std::filesystem::path temp =
      path.parent_path() / fmt::format(".{}.{}.part", path.filename().string(), ::getpid());
  zk::base::UniqueFd fd(
      ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644));
  if (!fd) return zk::fail(zk::os_error(errno));
  auto written = [&]() -> zk::Status {
    std::span<const std::uint8_t> rest = bytes;
    while (!rest.empty()) {
      const ssize_t n = ::write(fd.get(), rest.data(), rest.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return zk::fail(zk::os_error(errno));
      rest = rest.subspan(static_cast<std::size_t>(n));
    }
    if (::fsync(fd.get()) != 0) return zk::fail(zk::os_error(errno));
    if (::close(fd.release()) != 0) return zk::fail(zk::os_error(errno));
    if (::rename(temp.c_str(), path.c_str()) != 0) return zk::fail(zk::os_error(errno));
    return {};
  }();
  if (!written) ::unlink(temp.c_str());
  return written;
}

std::optional<std::string> save_chat_picture(shell::FileDialogs& dialogs, const std::string& name,
                                             std::span<const std::uint8_t> bytes) {
  const std::string extension(zk::client::saved_picture_extension(bytes));
  auto chosen = dialogs.save_file(tweaks::text("Save the picture"), name, {"Picture", {extension}});
  if (!chosen) return fmt::format("Cannot save {}: {}", name, chosen.error().short_text());
  if (!*chosen) return std::nullopt;
  if (auto written = write_file_replacing(**chosen, bytes); !written)
    return fmt::format("Cannot save {}: {}", (*chosen)->string(), written.error().short_text());
  return std::nullopt;
}

namespace {

// The process's one picture worker, started with the first picture and stopped at exit.
class PictureWorker {
 public:
  struct Job {
    std::uint64_t key = 0;
    std::shared_ptr<const std::vector<std::uint8_t>> bytes;
    std::weak_ptr<PictureLoads::Shared> owner;
  };

  static PictureWorker& instance() {
    static PictureWorker worker;
    return worker;
  }

  void add(Job job) {
    std::lock_guard lock(mutex_);
    if (!thread_.joinable()) thread_ = zk::base::spawn_named("zorvik-pictures", [this] { run(); });
    jobs_.push_back(std::move(job));
    ready_.notify_one();
  }

  ~PictureWorker() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
      ready_.notify_one();
    }
    if (thread_.joinable()) thread_.join();
  }

 private:
  PictureWorker() = default;

  void run() {
    for (;;) {
      Job job;
      {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return stop_ || !jobs_.empty(); });
        if (stop_) return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      // A window that has gone takes nothing more.
      if (job.owner.expired()) continue;
      auto picture = zk::client::chat_list_picture(*job.bytes);
      job.bytes.reset();
      const auto owner = job.owner.lock();
      if (!owner) continue;
      std::function<void()> wake;
      {
        std::lock_guard lock(owner->mutex);
        owner->done.emplace_back(job.key, std::move(picture));
        --owner->running;
        wake = owner->wake;
      }
      if (wake) wake();
    }
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Job> jobs_;
  bool stop_ = false;
  zk::base::NamedThread thread_;
};

}  // namespace

PictureLoads::PictureLoads(std::function<void()> wake) {
  shared_->wake = std::move(wake);
}

void PictureLoads::start(std::uint64_t key,
                         std::shared_ptr<const std::vector<std::uint8_t>> bytes) {
  {
    std::lock_guard lock(shared_->mutex);
    ++shared_->running;
  }
  PictureWorker::instance().add({key, std::move(bytes), shared_});
}

std::vector<std::pair<std::uint64_t, zk::Result<zk::media::RgbaPicture>>> PictureLoads::take() {
  std::lock_guard lock(shared_->mutex);
  return std::exchange(shared_->done, {});
}

bool PictureLoads::pending() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->running != 0 || !shared_->done.empty();
}

zk::Result<std::filesystem::path> opened_pictures_folder() {
  const std::filesystem::path folder = host::chat::private_folder_path("zorvik-chat");
  if (folder.empty())
    return zk::fail(zk::Error::from_text("this user has no folder of their own for it"));
  if (auto made = host::chat::ensure_private_folder(folder); !made)
    return zk::fail(std::move(made.error()));
  return folder;
}

zk::Result<std::filesystem::path> write_opened_picture(const std::filesystem::path& folder,
                                                       std::string_view stem,
                                                       std::span<const std::uint8_t> bytes) {
  const auto format = zk::media::sniff_picture_format(bytes);
  if (format != zk::media::PictureFormat::png && format != zk::media::PictureFormat::jpeg)
    return zk::fail(zk::Error::from_text("not a PNG or JPEG picture"));
  const std::filesystem::path path =
      folder / fmt::format("{}.{}", stem, format == zk::media::PictureFormat::png ? "png" : "jpg");
  if (auto written = write_file_replacing(path, bytes); !written)
    return zk::fail(std::move(written.error()));
  return path;
}

}  // namespace zorvik::gui::chat
