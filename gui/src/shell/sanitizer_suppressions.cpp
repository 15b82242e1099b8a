// Leaks that LeakSanitizer reports in system libraries the windows use, which keep caches and
// driver state for the life of the process: Mesa's GL drivers, fontconfig, and libXau's name of
// the authority file, which it keeps for the next display opened. Linked into the
// program and the GUI tests of sanitizer builds only.
#include <dlfcn.h>

#include <initializer_list>

extern "C" const char* __lsan_default_suppressions() {
  return "leak:libGLX_mesa.so\n"
         "leak:swrast_dri.so\n"
         "leak:libglapi.so\n"
         "leak:libfontconfig.so\n"
         "leak:libXau.so\n";
}

// The sanitizers' runtime of this compiler reads a block of a loaded library's thread-local
// storage as if it had an old C library's header whenever the block happens to start 16 bytes
// into a page, and the leak check then scans a range that is no memory at all: the check
// crashes ("Tracer caught signal 11") and the process ends with 1 at random. Mesa's driver
// threads have such blocks; without following them the check scans the threads' own storage
// still. A program started with an environment of its own (the session bar) gets this too.
extern "C" const char* __asan_default_options() {
  return "intercept_tls_get_addr=0";
}

namespace {

// Mesa unloads its driver when the last display closes, before the leak check runs; a block the
// driver leaked then has a stack that names no library, and no suppression can match it. Held
// open for good, the driver keeps its name in those stacks.
__attribute__((constructor)) void keep_mesa_loaded() {
  ::dlopen("libGLX_mesa.so.0", RTLD_LAZY | RTLD_NODELETE);
  for (const char* driver : {"/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so",
                             "/usr/lib/aarch64-linux-gnu/dri/swrast_dri.so"}) {
    if (::dlopen(driver, RTLD_LAZY | RTLD_NODELETE)) break;
  }
}

}  // namespace
