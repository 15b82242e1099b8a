// Any bytes as the name a peer offers for a file it sends: the name this computer gives it is
// one plain component, a free name is found whether the name is free, taken by a file or by a
// dangling link, and the file made for it lands inside the folder, never over what stood there.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "scratch_folder.hpp"
#include "zk/client/received_files.hpp"
#include "zorvik/host/session/received_files.hpp"

namespace {

namespace fs = std::filesystem;
namespace session = zorvik::host::session;

const fs::path& scratch() {
  return zk::fuzz::scratch_folder("download");
}

void empty_folder(const fs::path& folder) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec))
    fs::remove_all(entry.path(), ec);
}

// A name as the file system holds it: one component, no NUL.
bool plain_component(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte says what already stands under the name: nothing, a file or a dangling link.
  const std::uint8_t taken = data[0] % 3;
  const std::string_view offered(reinterpret_cast<const char*>(data + 1), size - 1);
  const fs::path folder = scratch() / "Zorvik";

  // The controller's side: a fetched file's free name in its folder.
  {
    std::error_code ec;
    fs::create_directories(folder, ec);
    const fs::path free = zk::client::free_path_in_folder(folder, offered);
    if (free.parent_path() != folder) std::abort();
    if (!plain_component(free.filename().string())) std::abort();
    empty_folder(folder);
  }

  auto name = session::download_name(offered);
  if (!name) {
    if (name.error().chained_text().empty()) std::abort();
    return 0;
  }
  if (!plain_component(*name) || name->find('\\') != std::string::npos) std::abort();
  for (std::uint64_t n : {1ULL, 2ULL, 18446744073709551615ULL}) {
    if (!plain_component(session::numbered_name(*name, n))) std::abort();
  }
  std::error_code ec;
  fs::create_directories(folder, ec);
  const fs::path first = folder / *name;
  if (taken == 1) {
    const int fd = ::open(first.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0600);
    if (fd >= 0) ::close(fd);
  } else if (taken == 2) {
    fs::create_symlink(scratch() / "nowhere", first, ec);
  }
  auto made = session::create_download(folder, offered);
  if (made) {
    if (made->path.parent_path() != folder || made->temporary.parent_path() != folder) std::abort();
    if (!plain_component(made->path.filename().string())) std::abort();
    if (taken != 0 && made->path == first) std::abort();
    auto placed = session::finish_file(std::move(*made));
    if (placed && placed->parent_path() != folder) std::abort();
  } else if (made.error().chained_text().empty()) {
    std::abort();
  }
  empty_folder(folder);
  return 0;
}
