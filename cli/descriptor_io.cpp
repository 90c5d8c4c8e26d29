#include "descriptor_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace orla_cli {

ssize_t readFully(int fd, char* out, size_t count) {
  size_t got = 0;
  while (got < count) {
    const ssize_t n = read(fd, out + got, count - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(got);
}

bool writeFully(int fd, const char* data, size_t count) {
  while (count > 0) {
    const ssize_t n = write(fd, data, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    count -= static_cast<size_t>(n);
  }
  return true;
}

namespace {
bool closedAtStart[3] = {false, false, false};
}

void openStandardDescriptors() {
  for (int fd = 0; fd < 3; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    closedAtStart[fd] = true;
    // open() takes the lowest free number, which is fd itself: the ones below it are open by now.
    const int got = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (got != fd) std::_Exit(125);  // no /dev/null: nothing safe to write to, not even a message
  }
}

bool standardDescriptorWasClosed(int fd) { return fd >= 0 && fd < 3 && closedAtStart[fd]; }

}  // namespace orla_cli
