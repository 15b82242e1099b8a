// libjpeg's errors as the JPEG decoder and encoder take them: a failure jumps back to the one
// function that set the jump, with libjpeg's message kept; warnings are not printed.
#pragma once

#include <csetjmp>
#include <cstdio>  // jpeglib.h uses FILE without including it

#include <jerror.h>
#include <jpeglib.h>

namespace zk::media::jpeg {

struct JpegErrors {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

[[noreturn]] inline void jump_out(j_common_ptr info) {
  auto* errors = reinterpret_cast<JpegErrors*>(info->err);
  (*info->err->format_message)(info, errors->message);
  std::longjmp(errors->jump, 1);
}

inline void stay_quiet(j_common_ptr, int) {}

// Makes `errors` the error manager `info` reports to; the caller then sets the jump.
inline jpeg_error_mgr* jumping_errors(JpegErrors& errors) {
  jpeg_error_mgr* manager = jpeg_std_error(&errors.manager);
  manager->error_exit = jump_out;
  manager->emit_message = stay_quiet;
  return manager;
}

}  // namespace zk::media::jpeg
