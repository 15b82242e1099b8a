// Any bytes as what a peer brings into a chat transcript (its name, an author, a message, a
// picture's name and bytes): the session's folder and the picture land inside the transcripts'
// folder under names a file system holds, and the picture's entry links to the file it saved.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include "scratch_folder.hpp"
#include "zorvik/host/chat/chat_store.hpp"

namespace {

namespace fs = std::filesystem;
namespace chat = zorvik::host::chat;

const fs::path& scratch() {
  return zk::fuzz::scratch_folder("transcript");
}

// The next field: a length byte (cut to what is left) and that many bytes.
std::string_view field(std::string_view& rest) {
  if (rest.empty()) return {};
  const std::size_t length = static_cast<unsigned char>(rest.front());
  rest.remove_prefix(1);
  const std::string_view taken = rest.substr(0, length);
  rest.remove_prefix(taken.size());
  return taken;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  const std::string peer(field(rest));
  const std::string_view author = field(rest);
  const std::string_view name = field(rest);
  const std::string_view text = rest;

  for (const std::string& link : {chat::link_target(name), chat::link_target(text)}) {
    if (link.find_first_of(" ()<>") != std::string::npos) std::abort();
  }
  for (const char c : chat::picture_alt_text(name)) {
    if (c == '[' || c == ']' || static_cast<unsigned char>(c) < 0x20) std::abort();
  }
  const std::string stem = chat::picture_stem(name);
  if (stem.find('/') != std::string::npos || stem.find('\0') != std::string::npos) std::abort();

  const fs::path base = scratch() / "chats";
  {
    chat::ChatStore store(base, peer, [] { return chat::LocalTime{2026, 12, 14, 9, 5, 3}; });
    auto folder = store.session_folder();
    if (!folder) std::abort();
    if (folder->parent_path() != base || folder->filename().string().size() > 255) std::abort();
    if (!store.message(author, text)) std::abort();
    if (!store.note(text)) std::abort();
    const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    auto picture = store.picture(author, name, bytes);
    if (!picture) std::abort();
    if (picture->parent_path() != *folder / "images") std::abort();
    const std::string file = picture->filename().string();
    if (file.size() > 255) std::abort();
    std::ifstream in(*folder / "conversation.md", std::ios::binary);
    const std::string transcript(std::istreambuf_iterator<char>(in), {});
    if (transcript.find("](images/" + chat::link_target(file) + ")") == std::string::npos)
      std::abort();
  }
  std::error_code ec;
  fs::remove_all(base, ec);
  return 0;
}
