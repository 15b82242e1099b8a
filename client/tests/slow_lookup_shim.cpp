// A getaddrinfo that hangs for 15 s and then finds nothing, preloaded into a child process to
// stand for a resolver that does not answer. It creates the file named by ZK_SLOW_LOOKUP_MARK
// on entry, so that the child knows a lookup is under way.
#include <fcntl.h>
#include <netdb.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

extern "C" int getaddrinfo(const char* /*node*/, const char* /*service*/,
                           const struct addrinfo* /*hints*/, struct addrinfo** /*res*/) {
  if (const char* mark = std::getenv("ZK_SLOW_LOOKUP_MARK")) {
    const int fd = ::open(mark, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
  }
  timespec left{15, 0};
  while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
  return EAI_AGAIN;
}
