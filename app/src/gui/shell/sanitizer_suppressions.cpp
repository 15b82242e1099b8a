// Leaks that LeakSanitizer reports in system libraries the windows use, which keep caches and
// driver state for the life of the process: Mesa's GL drivers and fontconfig. Linked into the
// program and the GUI tests of sanitizer builds only.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libGLX_mesa.so\n"
         "leak:swrast_dri.so\n"
         "leak:libgallium\n"
         "leak:libLLVM\n"
         "leak:libglapi.so\n"
         "leak:libfontconfig.so\n";
}
