#include "zorvik/host/util/parent_path.hpp"

namespace zorvik::util {
namespace {

bool drive_letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool windows_form(std::string_view path) {
  if (path.size() < 2) return false;
  return (drive_letter(path[0]) && path[1] == ':') || path.starts_with("\\\\");
}

std::string_view trim_trailing(std::string_view path, std::string_view separators) {
  const auto last = path.find_last_not_of(separators);
  return last == std::string_view::npos ? std::string_view() : path.substr(0, last + 1);
}

}  // namespace

std::string parent_path(std::string_view path) {
  if (windows_form(path)) {
    const std::string_view rest = trim_trailing(path, "\\/");
    const auto cut = rest.find_last_of("\\/");
    if (cut == std::string_view::npos) return "/";
    if (cut > 0 && rest[cut - 1] == ':') return std::string(rest.substr(0, cut)) + "\\";
    return std::string(rest.substr(0, cut));
  }
  const std::string_view rest = trim_trailing(path, "/");
  const auto cut = rest.find_last_of('/');
  if (cut == std::string_view::npos || cut == 0) return "/";
  return std::string(rest.substr(0, cut));
}

}  // namespace zorvik::util
