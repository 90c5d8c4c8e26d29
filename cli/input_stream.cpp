#include "input_stream.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "descriptor_io.h"
#include "errors.h"

namespace orla_cli {
namespace {

constexpr size_t kHeadBytes = 12;
constexpr size_t kCopyBytes = 1 << 16;

// The containers libsndfile reads correctly from a pipe, told by their first twelve bytes.
bool streamsFromPipe(const std::string& head) {
  if (head.size() < kHeadBytes) return false;
  const std::string id = head.substr(0, 4), kind = head.substr(8, 4);
  if ((id == "RIFF" || id == "RIFX") && kind == "WAVE") return true;
  if (id == "FORM" && (kind == "AIFF" || kind == "AIFC")) return true;
  return id == ".snd" || id == "OggS";
}

// An unnamed temporary file in TMPDIR (or /tmp), gone when closed.
int unnamedTemporary() {
  const char* dir = getenv("TMPDIR");
  std::string folder = dir && *dir ? dir : "/tmp";
#ifdef O_TMPFILE
  const int fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
#endif
  std::string pattern = folder + "/.orla-input-XXXXXX";
  const int tmp = mkstemp(pattern.data());
  if (tmp >= 0) unlink(pattern.c_str());
  return tmp;
}

}  // namespace

StreamInput::StreamInput(int source, const std::string& name) : name_(name), source_(source) {
  std::string head(kHeadBytes, '\0');
  const ssize_t got = readFully(source_, head.data(), head.size());
  if (got < 0) {
    const int e = errno;
    close(source_);
    throw Failure("cannot read input " + name_ + ": " + std::strerror(e));
  }
  head.resize(static_cast<size_t>(got));

  if (streamsFromPipe(head)) {
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0 || pipe2(stop_, O_CLOEXEC) != 0) {
      const int e = errno;
      close(source_);
      throw Failure("cannot relay input " + name_ + ": " + std::strerror(e));
    }
    fd_ = pipeFds[0];
    relayIn_ = pipeFds[1];
    relay_ = std::thread(&StreamInput::relayLoop, this, head);
    return;
  }

  // Copy the whole stream into a temporary file that libsndfile can seek in.
  buffered_ = true;
  fd_ = unnamedTemporary();
  if (fd_ < 0) {
    const int e = errno;
    close(source_);
    throw Failure("cannot buffer input " + name_ + " in a temporary file: " + std::strerror(e));
  }
  std::string buffer(kCopyBytes, '\0');
  bool ok = writeFully(fd_, head.data(), head.size());
  while (ok) {
    const ssize_t n = readFully(source_, buffer.data(), buffer.size());
    if (n < 0) {
      const int e = errno;
      close(source_);
      close(fd_);
      throw Failure("cannot read input " + name_ + ": " + std::strerror(e));
    }
    if (n == 0) break;
    ok = writeFully(fd_, buffer.data(), static_cast<size_t>(n));
  }
  const int e = errno;
  close(source_);
  source_ = -1;
  if (!ok || lseek(fd_, 0, SEEK_SET) != 0) {
    close(fd_);
    throw Failure("cannot buffer input " + name_ + " in a temporary file: " + std::strerror(ok ? errno : e));
  }
}

StreamInput::~StreamInput() {
  if (relay_.joinable()) {
    // Closing the read end ends a relay blocked in write; the stop pipe ends one waiting for input.
    close(fd_);
    fd_ = -1;
    const char one = 1;
    (void)!write(stop_[1], &one, 1);
    relay_.join();
  }
  for (int fd : {fd_, relayIn_, stop_[0], stop_[1], source_})
    if (fd >= 0) close(fd);
}

void StreamInput::relayLoop(std::string head) {
  bool ok = writeFully(relayIn_, head.data(), head.size());
  std::string buffer(kCopyBytes, '\0');
  while (ok) {
    pollfd fds[2] = {{source_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      relayError_ = errno;
      break;
    }
    if (fds[1].revents) break;
    const ssize_t n = read(source_, buffer.data(), buffer.size());
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n < 0) {
      relayError_ = errno;
      break;
    }
    if (n == 0) break;
    ok = writeFully(relayIn_, buffer.data(), static_cast<size_t>(n));
  }
  // The end of the relayed stream: libsndfile sees the end of the file.
  close(relayIn_);
  relayIn_ = -1;
}

void StreamInput::checkRelay() const {
  const int e = relayError_.load();
  if (e != 0) throw Failure("reading input " + name_ + ": " + std::strerror(e));
}

}  // namespace orla_cli
