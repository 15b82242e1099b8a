// The desktop's dialogs for choosing a file to open or a place to save one. They are modal: the
// calling window draws nothing while one is open.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zk/base/error.hpp"

namespace zorvik::gui::shell {

// One filter of a dialog: its name and the extensions it shows, without their dots.
struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;
};

class FileDialogs {
 public:
  virtual ~FileDialogs() = default;
  // The file chosen; none when the person cancelled; an error when no dialog could be shown.
  virtual zk::Result<std::optional<std::filesystem::path>> open_file(const std::string& title,
                                                                     const FileFilter& filter) = 0;
  // Where to save, `proposed` as the name offered first; none when the person cancelled.
  virtual zk::Result<std::optional<std::filesystem::path>> save_file(const std::string& title,
                                                                     const std::string& proposed,
                                                                     const FileFilter& filter) = 0;
};

// zenity's dialogs, `program` found on PATH.
std::shared_ptr<FileDialogs> zenity_file_dialogs(std::string program = "zenity");

}  // namespace zorvik::gui::shell
