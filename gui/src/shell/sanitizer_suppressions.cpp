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
