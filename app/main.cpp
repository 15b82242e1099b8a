#include <cstdio>
#include <cstring>

#include "zorvik/version.hpp"

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("%s\n", zorvik::version_line().c_str());
    return 0;
  }
  std::fprintf(stderr,
               "This build of Zorvik Support has no window yet; it only answers --version.\n");
  return 1;
}
